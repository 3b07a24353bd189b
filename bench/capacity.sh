#!/usr/bin/env bash
# Capacity of vura-server next to nginx on the same machine: requests/s and p99 latency
# of a barcode lookup (the till's most frequent request, a database read behind the
# session check) at 1, 8, 32, 128 and 512 keep-alive connections, nginx serving the same
# bytes as a static file; then the answer time of a fresh client (new TLS connection)
# while 1,000 idle connections are held open.
# Usage: bench/capacity.sh [path to vura-server]   (env: DURATION, default 10s)
set -euo pipefail
cd "$(dirname "$0")/.."
server_bin="${1:-${VURA_SERVER:-build/server/vura-server}}"
duration="${DURATION:-10s}"
[ -x "$server_bin" ] || { echo "no server binary at $server_bin (build it first)"; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps.sh)"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d /tmp/vura-capacity.XXXXXX)
chmod 755 "$work"
server_pid=""; nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$work/data"
VURA_SETTINGS=/nonexistent VURA_DEMO_PASSWORD= "$server_bin" --listen 127.0.0.1:0 --data-dir "$work/data" \
  > "$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 1 300); do
  port=$(sed -n 's/.*listening on https:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "vura-server did not start"; cat "$work/server.log"; exit 1; }
/usr/bin/python3 bench/load_products.py "$port" "$work/data/ca.crt" "$work" 50
uid=$(cat "$work/user_id")
path="/api/Urun/UrunGetirBarkodaGore?kullaniciId=$uid&barkod=8690000000000"
auth_file="$work/auth.hdr"
( umask 077; printf 'Authorization: Bearer %s' "$(cat "$work/token")" > "$auth_file" )
curl -sS --cacert "$work/data/ca.crt" -H @"$auth_file" "https://127.0.0.1:$port$path" -o "$work/lookup.json"

mkdir -p "$work/www/api/Urun" "$work/nginx"
cp "$work/lookup.json" "$work/www/api/Urun/UrunGetirBarkodaGore"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
  -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" >/dev/null 2>&1
nport=$(free_port)
user_line=""; [ "$(id -u)" -eq 0 ] && user_line="user root;"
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

auth="$(cat "$auth_file")"
p99() { awk '/ 99%/ {print $2}'; }
rps() { sed -n 's/^Requests\/sec:[[:space:]]*\([0-9.]*\).*/\1/p'; }
printf '%-12s %14s %10s %14s %10s %8s\n' connections "server req/s" "p99" "nginx req/s" "p99" ratio
for c in 1 8 32 128 512; do
  t=2; [ "$c" -lt 2 ] && t=1
  wrk -t$t -c$c -d"$duration" --latency -H "$auth" "https://127.0.0.1:$port$path" > "$work/s.txt"
  wrk -t$t -c$c -d"$duration" --latency "https://127.0.0.1:$nport/api/Urun/UrunGetirBarkodaGore" > "$work/n.txt"
  grep -q "Non-2xx" "$work/s.txt" && { echo "vura-server answered errors at $c connections:"; cat "$work/s.txt"; }
  s_rps=$(rps < "$work/s.txt"); n_rps=$(rps < "$work/n.txt")
  printf '%-12s %14s %10s %14s %10s %8s\n' "$c" "$s_rps" "$(p99 < "$work/s.txt")" "$n_rps" "$(p99 < "$work/n.txt")" \
    "$(/usr/bin/python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$s_rps" "$n_rps")"
done

echo "fresh client under 1,000 idle connections (median / max of 20, ms):"
echo "  vura-server: $(/usr/bin/python3 bench/fresh_client.py "$port" "$path" "$auth_file" 1000)"
echo "  nginx:       $(/usr/bin/python3 bench/fresh_client.py "$nport" /api/Urun/UrunGetirBarkodaGore - 1000)"
