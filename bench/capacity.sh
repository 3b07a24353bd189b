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
ulimit -n "$(ulimit -Hn)"
. bench/common.sh
start_vura_server
/usr/bin/python3 bench/load_products.py "$port" "$work/data/ca.crt" "$work" 50
uid=$(cat "$work/user_id")
path="/api/Urun/UrunGetirBarkodaGore?kullaniciId=$uid&barkod=8690000000000"
auth_file="$work/auth.hdr"
( umask 077; printf 'Authorization: Bearer %s' "$(cat "$work/token")" > "$auth_file" )
curl -sS --cacert "$work/data/ca.crt" -H @"$auth_file" "https://127.0.0.1:$port$path" -o "$work/lookup.json"

start_nginx "$work/lookup.json" /api/Urun/UrunGetirBarkodaGore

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
