#!/usr/bin/env bash
# Throughput of UrunlerListe (10,000 products, cached reply) over HTTPS with keep-alive,
# next to nginx serving the same bytes as a static file over HTTPS on loopback.
# Usage: bench/urunler_liste.sh [path to vura-server]   (env: PRODUCTS, DURATION)
set -euo pipefail
cd "$(dirname "$0")/.."
server_bin="${1:-${VURA_SERVER:-build/server/vura-server}}"
products="${PRODUCTS:-10000}"
duration="${DURATION:-10s}"
[ -x "$server_bin" ] || { echo "no server binary at $server_bin (build it first)"; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps.sh)"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/vura-bench.XXXXXX)
chmod 755 "$work"
server_pid=""; nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# ---- vura-server ---------------------------------------------------------------------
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

echo "loading $products products..."
start=$(date +%s)
/usr/bin/python3 bench/load_products.py "$port" "$work/data/ca.crt" "$work" "$products"
echo "loaded in $(( $(date +%s) - start )) s; list body $(stat -c %s "$work/urunler.json") bytes"
uid=$(cat "$work/user_id")

# ---- nginx with the same bytes --------------------------------------------------------
mkdir -p "$work/www/api/Urun" "$work/nginx"
cp "$work/urunler.json" "$work/www/api/Urun/UrunlerListe"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
  -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" >/dev/null 2>&1
nport=$(free_port)
user_line=""; [ "$(id -u)" -eq 0 ] && user_line="user root;"
cat > "$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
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
    listen 127.0.0.1:$nport ssl;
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

# Both must answer the very same bytes.
url_server="https://127.0.0.1:$port/api/Urun/UrunlerListe?kullaniciId=$uid"
url_nginx="https://127.0.0.1:$nport/api/Urun/UrunlerListe?kullaniciId=$uid"
auth_file="$work/auth.hdr"
( umask 077; printf 'Authorization: Bearer %s' "$(cat "$work/token")" > "$auth_file" )
curl -sS --cacert "$work/data/ca.crt" -H @"$auth_file" "$url_server" -o "$work/a.json"
curl -sS -k "$url_nginx" -o "$work/b.json"
cmp -s "$work/a.json" "$work/b.json" || { echo "bodies differ"; exit 1; }

# wrk takes the header on the command line; it stays inside this process tree.
auth="$(cat "$auth_file")"
rps() { sed -n 's/^Requests\/sec:[[:space:]]*\([0-9.]*\).*/\1/p'; }
echo "wrk: 2 threads, 4 connections, $duration each"
server_rps=$(wrk -t2 -c4 -d"$duration" -H "$auth" "$url_server" | tee "$work/wrk-server.txt" | rps)
nginx_rps=$(wrk -t2 -c4 -d"$duration" "$url_nginx" | tee "$work/wrk-nginx.txt" | rps)
grep -E "Latency|Transfer/sec|Non-2xx" "$work/wrk-server.txt" | sed 's/^/vura-server /' || true
grep -E "Latency|Transfer/sec|Non-2xx" "$work/wrk-nginx.txt" | sed 's/^/nginx       /' || true
echo "vura-server UrunlerListe: $server_rps requests/s"
echo "nginx static file:        $nginx_rps requests/s"
/usr/bin/python3 -c "import sys; s,n=float(sys.argv[1]),float(sys.argv[2]); print(f'ratio server/nginx: {s/n:.2f}')" \
  "$server_rps" "$nginx_rps"
