#!/bin/sh
# Runs a command with no D-Bus session reachable: no bus address, no display for
# autolaunch, and an empty runtime folder (no $XDG_RUNTIME_DIR/bus).
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vura-nobus.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
chmod 700 "$tmp"
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp" XDG_RUNTIME_DIR="$tmp" \
    VURA_KEYCHAIN_SERVICE="vura-test-nobus-$$" "$@"
