#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run the project. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-translations-l10n qt6-svg-dev
  libqt6sql6-sqlite libqt6sql6-psql libqt6svg6
  qcoro-qt6-dev nlohmann-json3-dev
  libcpp-httplib-dev libboost1.81-dev libssl-dev openssl zlib1g-dev libbrotli-dev
  libsodium-dev libsqlite3-dev qtkeychain-qt6-dev
  libzxing-dev qt6-multimedia-dev
  libxlsxwriter-dev libquazip1-qt6-dev
  libcurl4-openssl-dev
  cups-daemon cups-client libcups2-dev qt6-charts-dev libqt6opengl6-dev libqt6charts6 libqt6printsupport6
  fonts-liberation fonts-dejavu-core fontconfig
  python3 python3-aiosmtpd python3-openpyxl
  postgresql postgresql-client
  xvfb xauth x11-utils imagemagick poppler-utils
  gnome-keyring dbus-x11 dbus
  wrk nginx-light haproxy
  ca-certificates
  dpkg-dev desktop-file-utils appstream binutils file systemd lintian groff-base xdotool debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
