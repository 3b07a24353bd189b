#!/usr/bin/env bash
# Runs the whole test suite: installs what it needs, builds, starts a throw-away
# PostgreSQL for the server's database tests, and runs CTest. The reference server,
# the SMTP peer and the HTTPS peers are started by the tests themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

export QT_QPA_PLATFORM=offscreen
export VURA_PYTHON=/usr/bin/python3

pg_dir=""
cleanup() {
  if [ -n "$pg_dir" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$pg_dir"
  fi
}
trap cleanup EXIT

# A private PostgreSQL cluster on a free loopback port, gone when the run ends.
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -n "$pg_bin" ] && [ -x "$pg_bin/initdb" ] && id postgres >/dev/null 2>&1; then
  pg_dir=$(mktemp -d /tmp/vura-pg.XXXXXX)
  chown postgres "$pg_dir"
  pg_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  pg_pass=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  echo "$pg_pass" > "$pg_dir/pw"; chown postgres "$pg_dir/pw"
  runuser -u postgres -- "$pg_bin/initdb" -D "$pg_dir/data" -U postgres --pwfile="$pg_dir/pw" -A scram-sha-256 >/dev/null
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1 -c max_connections=600" start >/dev/null
  export VURA_TEST_PG_URL="postgresql://postgres:${pg_pass}@127.0.0.1:${pg_port}/postgres"
  echo "test.sh: PostgreSQL on 127.0.0.1:${pg_port}"
else
  echo "test.sh: no PostgreSQL found; its tests will be skipped"
fi

cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
