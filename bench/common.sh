# Sourced by the shell benchmarks: a private work folder removed at exit, a vura-server on
# a free port with a fresh database, and nginx serving one file over HTTPS as the
# reference. Expects $server_bin; sets $work, $port (vura-server) and $nport (nginx).
# More servers, HAProxy and a private PostgreSQL cluster on request (start_* below);
# everything started here is stopped at exit.
[ -x "$server_bin" ] || { echo "no server binary at $server_bin (build it first)"; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps.sh)"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/vura-bench.XXXXXX)
chmod 755 "$work"
server_pid=""; nginx_pid=""; other_pids=""; pg_dir=""; pg_bin=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  for p in $other_pids; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  if [ -n "$pg_dir" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$pg_dir"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_vura_server [NAME [server arguments...]]: a server with its own data folder
# $work/NAME (default "data"), extra arguments passed on; sets $port and $server_pid.
start_vura_server() {
  local name="${1:-data}"
  [ $# -gt 0 ] && shift
  local log="$work/server.log"
  [ "$name" = data ] || log="$work/$name.log"
  mkdir -p "$work/$name"
  VURA_SETTINGS=/nonexistent VURA_DEMO_PASSWORD= "$server_bin" --listen 127.0.0.1:0 --data-dir "$work/$name" \
    --code-exempt 127.0.0.0/8,::1 "$@" \
    > "$log" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 1 300); do
    # The log may not exist yet: the server's shell opens it in the background.
    port=$(sed -n 's/.*listening on https:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" 2>/dev/null | head -n 1 || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "vura-server did not start"; cat "$log"; exit 1; }
}

# start_postgres: a private PostgreSQL cluster on a free loopback port (as scripts/test.sh
# starts one); sets $pg_url (no password in it) and exports PGPASSWORD. Returns 1 when
# PostgreSQL or its system user is missing.
start_postgres() {
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
  [ -n "$pg_bin" ] && [ -x "$pg_bin/initdb" ] && id postgres >/dev/null 2>&1 || return 1
  pg_dir=$(mktemp -d /tmp/vura-bench-pg.XXXXXX)
  chown postgres "$pg_dir"
  local pg_port; pg_port=$(free_port)
  export PGPASSWORD; PGPASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  ( umask 077; echo "$PGPASSWORD" > "$pg_dir/pw" ); chown postgres "$pg_dir/pw"
  runuser -u postgres -- "$pg_bin/initdb" -D "$pg_dir/data" -U postgres --pwfile="$pg_dir/pw" -A scram-sha-256 >/dev/null
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1 -c max_connections=200" start >/dev/null
  pg_url="postgresql://postgres@127.0.0.1:$pg_port/postgres"
}

# start_haproxy PORT_VAR SEND_PROXY BACKEND_PORT...: HAProxy passing TLS through (mode tcp)
# to the backends, with the PROXY protocol v2 header when SEND_PROXY is "yes"; the
# front's port goes into the variable named PORT_VAR.
start_haproxy() {
  local var="$1" send="$2"; shift 2
  local hport; hport=$(free_port)
  local cfg="$work/haproxy-$hport.cfg" opt="" i=0
  [ "$send" = yes ] && opt="send-proxy-v2"
  cat > "$cfg" <<CONF
global
  maxconn 4096
defaults
  mode tcp
  timeout connect 5s
  timeout client 120s
  timeout server 120s
frontend front
  bind 127.0.0.1:$hport
  default_backend tills
backend tills
  balance leastconn
CONF
  for p in "$@"; do i=$((i + 1)); echo "  server s$i 127.0.0.1:$p $opt" >> "$cfg"; done
  haproxy -f "$cfg" -db > "$work/haproxy-$hport.log" 2>&1 &
  other_pids="$other_pids $!"
  for _ in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/$hport) 2>/dev/null && break; sleep 0.1; done
  printf -v "$var" '%s' "$hport"
}

# start_nginx FILE URL_PATH: nginx answers URL_PATH with the bytes of FILE.
start_nginx() {
  mkdir -p "$work/www$(dirname "$2")" "$work/nginx"
  cp "$1" "$work/www$2"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
    -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" >/dev/null 2>&1
  nport=$(free_port)
  local user_line=""; [ "$(id -u)" -eq 0 ] && user_line="user root;"
  cat > "$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
worker_rlimit_nofile 8192;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 100000;
  sendfile on;
  server {
    listen 127.0.0.1:$nport ssl backlog=4096;
    ssl_certificate $work/nginx/cert.pem;
    ssl_certificate_key $work/nginx/key.pem;
    root $work/www;
    default_type "application/json; charset=utf-8";
  }
}
CONF
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  for _ in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/$nport) 2>/dev/null && break; sleep 0.1; done
}
