#!/usr/bin/env bash
# Capacity of vura-server next to nginx on the same machine: requests/s and p99 latency
# of a barcode lookup (the till's most frequent request, a database read behind the
# session check), nginx serving the same bytes as a static file over HTTPS.
#
# 1. One process, direct (SQLite): 1, 8, 32, 128 and 512 keep-alive connections, then the
#    answer time of a fresh client (new TLS connection) while 1,000 idle connections are
#    held open.
# 2. Behind HAProxy (mode tcp: TLS passed through, PROXY protocol v2 to servers started
#    with --trusted-proxy): one process, then two processes on one PostgreSQL database
#    (a private cluster started here), at 32 and 512 connections. Each figure has nginx's
#    beside it, measured right after it in the same round, and the proxy's own ceiling
#    (nginx behind the same kind of HAProxy).
#
# The machine may be shared: every ratio is taken within one round, the rounds are
# repeated (REPEAT) and the summary gives the median and the spread of the ratios.
# Usage: bench/capacity.sh [path to vura-server]
#   env: DURATION (per measurement, default 10s; 512 connections need a few seconds
#        for their handshakes alone), REPEAT (rounds of part 2, default 3), PRODUCTS
#        (default 50)
set -euo pipefail
cd "$(dirname "$0")/.."
server_bin="${1:-${VURA_SERVER:-build/server/vura-server}}"
duration="${DURATION:-10s}"
repeat="${REPEAT:-3}"
products="${PRODUCTS:-50}"
ulimit -n "$(ulimit -Hn)"
. bench/common.sh
command -v haproxy >/dev/null || { echo "haproxy is missing (scripts/install-deps.sh)"; exit 1; }

# A server started earlier stays in the cleanup list when the next one is started.
keep_server() { other_pids="$other_pids $server_pid"; server_pid=""; }

# ---- one process, direct ---------------------------------------------------------------
start_vura_server
keep_server
direct_port=$port
/usr/bin/python3 bench/load_products.py "$direct_port" "$work/data/ca.crt" "$work" "$products"
uid=$(cat "$work/user_id")
path="/api/Urun/UrunGetirBarkodaGore?kullaniciId=$uid&barkod=8690000000000"
auth_file="$work/auth.hdr"
( umask 077; printf 'Authorization: Bearer %s' "$(cat "$work/token")" > "$auth_file" )
curl -sS --cacert "$work/data/ca.crt" -H @"$auth_file" "https://127.0.0.1:$direct_port$path" -o "$work/lookup.json"
grep -q '"statusCode":200' "$work/lookup.json" || { echo "the lookup did not find the product"; exit 1; }

nginx_path=/api/Urun/UrunGetirBarkodaGore
start_nginx "$work/lookup.json" "$nginx_path"

auth="$(cat "$auth_file")"
p99() { awk '/ 99%/ {print $2}' "$1"; }
rps() { sed -n 's/^Requests\/sec:[[:space:]]*\([0-9.]*\).*/\1/p' "$1"; }
ratio() {
  /usr/bin/python3 -c "import sys; a, b = (float(x or 0) for x in sys.argv[1:]); print(f'{a / b:.2f}' if b else '-')" "$1" "$2"
}
# measure OUT CONNECTIONS URL [header]: wrk into OUT; errors and non-2xx answers are shown.
measure() {
  local out="$1" c="$2" url="$3" t=2
  shift 3
  [ "$c" -lt 2 ] && t=1
  wrk -t$t -c"$c" -d"$duration" --latency "$@" "$url" > "$out"
  if grep -q "Non-2xx\|Socket errors" "$out"; then echo "errors at $c connections on $url:"; cat "$out"; fi
}

echo "== one process, direct (SQLite) =="
printf '%-12s %14s %10s %14s %10s %8s\n' connections "server req/s" "p99" "nginx req/s" "p99" ratio
for c in 1 8 32 128 512; do
  measure "$work/s.txt" "$c" "https://127.0.0.1:$direct_port$path" -H "$auth"
  measure "$work/n.txt" "$c" "https://127.0.0.1:$nport$nginx_path"
  printf '%-12s %14s %10s %14s %10s %8s\n' "$c" "$(rps "$work/s.txt")" "$(p99 "$work/s.txt")" \
    "$(rps "$work/n.txt")" "$(p99 "$work/n.txt")" "$(ratio "$(rps "$work/s.txt")" "$(rps "$work/n.txt")")"
done

echo "fresh client under 1,000 idle connections (median / max of 20, ms):"
echo "  vura-server: $(/usr/bin/python3 bench/fresh_client.py "$direct_port" "$path" "$auth_file" 1000)"
echo "  nginx:       $(/usr/bin/python3 bench/fresh_client.py "$nport" "$nginx_path" - 1000)"

# ---- behind HAProxy ----------------------------------------------------------------------
# The proxy's ceiling: nginx behind HAProxy the same way (nginx reads no PROXY header).
start_haproxy nginx_front no "$nport"

# One process on SQLite behind the proxy: a fresh database, loaded through the proxy.
start_vura_server proxied1 --trusted-proxy 127.0.0.1
keep_server
start_haproxy front1 yes "$port"
mkdir -p "$work/p1"
/usr/bin/python3 bench/load_products.py "$front1" "$work/proxied1/ca.crt" "$work/p1" "$products"
path1="/api/Urun/UrunGetirBarkodaGore?kullaniciId=$(cat "$work/p1/user_id")&barkod=8690000000000"
auth1="Authorization: Bearer $(cat "$work/p1/token")"

# One and two processes on one PostgreSQL database, the second with the first's
# certificate (a till trusts one). The one-process front leads to the first alone.
setups=("direct|$direct_port|$path|$auth" "haproxy-1-sqlite|$front1|$path1|$auth1")
if start_postgres; then
  start_vura_server pg1 --database "$pg_url" --trusted-proxy 127.0.0.1
  keep_server
  pg1_port=$port
  start_vura_server pg2 --database "$pg_url" --trusted-proxy 127.0.0.1 \
    --cert "$work/pg1/server.crt" --key "$work/pg1/server.key"
  keep_server
  pg2_port=$port
  start_haproxy front_pg1 yes "$pg1_port"
  start_haproxy front_pg2 yes "$pg1_port" "$pg2_port"
  mkdir -p "$work/pg"
  /usr/bin/python3 bench/load_products.py "$front_pg2" "$work/pg1/ca.crt" "$work/pg" "$products"
  path_pg="/api/Urun/UrunGetirBarkodaGore?kullaniciId=$(cat "$work/pg/user_id")&barkod=8690000000000"
  auth_pg="Authorization: Bearer $(cat "$work/pg/token")"
  setups+=("haproxy-1-postgres|$front_pg1|$path_pg|$auth_pg" "haproxy-2-postgres|$front_pg2|$path_pg|$auth_pg")
else
  echo "no PostgreSQL (or no postgres user): the two-process setup is left out"
fi

echo
echo "== rounds: server, nginx direct, nginx behind HAProxy; ratio = server / nginx direct =="
printf '%-6s %-20s %6s %12s %9s %12s %9s %12s %7s %7s\n' round setup conns "server req/s" p99 \
  "nginx req/s" p99 "via proxy" ratio "/proxy"
: > "$work/ratios.txt"
for r in $(seq 1 "$repeat"); do
  for setup in "${setups[@]}"; do
    IFS='|' read -r name sport spath sauth <<< "$setup"
    for c in 32 512; do
      measure "$work/s.txt" "$c" "https://127.0.0.1:$sport$spath" -H "$sauth"
      measure "$work/n.txt" "$c" "https://127.0.0.1:$nport$nginx_path"
      measure "$work/h.txt" "$c" "https://127.0.0.1:$nginx_front$nginx_path"
      s=$(rps "$work/s.txt"); n=$(rps "$work/n.txt"); h=$(rps "$work/h.txt")
      printf '%-6s %-20s %6s %12s %9s %12s %9s %12s %7s %7s\n' "$r" "$name" "$c" "$s" "$(p99 "$work/s.txt")" \
        "$n" "$(p99 "$work/n.txt")" "$h" "$(ratio "$s" "$n")" "$(ratio "$s" "$h")"
      echo "$name $c $(ratio "$s" "$n") $(ratio "$s" "$h") $s $(p99 "$work/s.txt")" >> "$work/ratios.txt"
    done
  done
done

echo
echo "== summary over $repeat rounds: median [min..max] =="
/usr/bin/python3 - "$work/ratios.txt" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, c, r, rp, s, p = line.split()
    if "-" in (r, rp):
        continue  # a reference that answered nothing in this round
    rows.setdefault((name, int(c)), []).append((float(r), float(rp), float(s)))
def ms(vals):
    return f"{statistics.median(vals):.2f} [{min(vals):.2f}..{max(vals):.2f}]"
print(f"{'setup':20} {'conns':>6}  {'server req/s':>26}  {'/ nginx direct':>20}  {'/ nginx via proxy':>20}")
for (name, c), v in rows.items():
    rps = [x[2] for x in v]
    print(f"{name:20} {c:>6}  {statistics.median(rps):>10.0f} [{min(rps):.0f}..{max(rps):.0f}]"
          f"  {ms([x[0] for x in v]):>20}  {ms([x[1] for x in v]):>20}")
PY
