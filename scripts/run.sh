#!/usr/bin/env bash
# The main job: installs and builds, starts the reference server on an embedded SQLite
# database with the demo account and catalogue, and opens the client connected to it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

data_dir="${VURA_DATA_DIR:-$HOME/.local/share/vura-duvud-server}"
mkdir -p "$data_dir"
chmod 700 "$data_dir"

# Installation settings shared by the server and the client. Secrets are made here
# once, never built in.
settings="$data_dir/vura-duvud.ini"
if [ ! -f "$settings" ]; then
  rand() { head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z' | head -c "$1"; }
  umask 077
  cat > "$settings" <<INI
base_url=https://localhost:8443
extra_ca_file=$data_dir/ca.crt
demo_user=demo
demo_password=$(rand 12)
deletion_code=$(rand 30)
INI
fi
export VURA_SETTINGS="$settings"

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -x build/server/vura-server ]; then
  build/server/vura-server --listen 127.0.0.1:8443 --data-dir "$data_dir" &
  server_pid=$!
  # Wait until it accepts connections (it logs when it is ready).
  for _ in $(seq 1 100); do
    (exec 3<>/dev/tcp/127.0.0.1/8443) 2>/dev/null && break
    sleep 0.1
  done
fi

build/src/vura-duvud
