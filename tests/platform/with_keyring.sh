#!/bin/sh
# Runs a command in a private D-Bus session with an unlocked, throw-away GNOME keyring,
# so the test neither touches nor depends on the user's own keyring.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vura-keyring.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VURA_KEYCHAIN_SERVICE="vura-test-$$-$(date +%s%N)"
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c '
  printf %s pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' sh "$@"
