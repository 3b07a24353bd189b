#!/usr/bin/env bash
# Throughput of UrunlerListe (10,000 products, cached reply) over HTTPS with keep-alive,
# next to nginx serving the same bytes as a static file over HTTPS on loopback.
# Usage: bench/urunler_liste.sh [path to vura-server]   (env: PRODUCTS, DURATION)
set -euo pipefail
cd "$(dirname "$0")/.."
server_bin="${1:-${VURA_SERVER:-build/server/vura-server}}"
products="${PRODUCTS:-10000}"
duration="${DURATION:-10s}"
. bench/common.sh
start_vura_server

echo "loading $products products..."
start=$(date +%s)
/usr/bin/python3 bench/load_products.py "$port" "$work/data/ca.crt" "$work" "$products"
echo "loaded in $(( $(date +%s) - start )) s; list body $(stat -c %s "$work/urunler.json") bytes"
uid=$(cat "$work/user_id")

# ---- nginx with the same bytes --------------------------------------------------------
start_nginx "$work/urunler.json" /api/Urun/UrunlerListe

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
