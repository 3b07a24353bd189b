#!/usr/bin/env bash
# Time of `vura-server migrate` for a busy shop (PRODUCTS products, MOVEMENTS movements,
# COUNTS counts in SQLite), next to PostgreSQL's own bulk load of the same rows
# (psql \copy of CSV files) as the reference.
# Usage: bench/migrate.sh [path to vura-server]
#   env: PRODUCTS (20000), MOVEMENTS (200000), COUNTS (20000),
#        VURA_TEST_PG_URL (a cluster to use; otherwise a private one is started, needs root)
set -euo pipefail
cd "$(dirname "$0")/.."
server_bin="${1:-${VURA_SERVER:-build/server/vura-server}}"
products="${PRODUCTS:-20000}"; movements="${MOVEMENTS:-200000}"; counts="${COUNTS:-20000}"
[ -x "$server_bin" ] || { echo "no server binary at $server_bin (build it first)"; exit 1; }
server_bin=$(readlink -f "$server_bin")

work=$(mktemp -d /tmp/vura-bench-migrate.XXXXXX)
chmod 755 "$work"
pg_dir=""; pg_bin=""
cleanup() {
  if [ -n "$pg_dir" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$pg_dir"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

url="${VURA_TEST_PG_URL:-}"
if [ -z "$url" ]; then
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  pg_dir=$(mktemp -d /tmp/vura-bench-pg.XXXXXX); chown postgres "$pg_dir"
  pg_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  pg_pass=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  echo "$pg_pass" > "$pg_dir/pw"; chown postgres "$pg_dir/pw"
  runuser -u postgres -- "$pg_bin/initdb" -D "$pg_dir/data" -U postgres --pwfile="$pg_dir/pw" -A scram-sha-256 >/dev/null
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1" start >/dev/null
  url="postgresql://postgres:${pg_pass}@127.0.0.1:${pg_port}/postgres"
fi
# The tool gets the password the way the README says: in PGPASSWORD, not in the URL.
export PGPASSWORD=$(/usr/bin/python3 -c 'import sys,urllib.parse as u; print(u.unquote(u.urlsplit(sys.argv[1]).password or ""))' "$url")
plain=$(/usr/bin/python3 -c 'import sys,urllib.parse as u; p=u.urlsplit(sys.argv[1]); print(f"{p.scheme}://{p.username}@{p.hostname}:{p.port or 5432}")' "$url")

# ---- an SQLite shop: schema from the server itself, rows written directly --------------
mkdir -p "$work/data"
VURA_SETTINGS=/nonexistent VURA_DEMO_PASSWORD= "$server_bin" --listen 127.0.0.1:0 --data-dir "$work/data" \
  > "$work/server.log" 2>&1 &
spid=$!
for _ in $(seq 1 300); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done
kill "$spid"; wait "$spid" 2>/dev/null || true
db="$work/data/vura-duvud.sqlite"
echo "filling SQLite: $products products, $movements movements, $counts counts..."
/usr/bin/python3 - "$db" "$products" "$movements" "$counts" <<'PY'
import random, sqlite3, sys
db, np, nm, nc = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
con = sqlite3.connect(db)
con.execute("INSERT INTO kullanicilar (tarih, ad_soyad, kullanici_adi, sifre_hash, tel, mail) VALUES"
            " ('2024-01-01T00:00:00.000', 'Bench Dükkân', 'bench', 'x', '0', 'bench@example.com')")
uid = con.execute("SELECT MAX(id) FROM kullanicilar").fetchone()[0]
con.executemany("INSERT INTO kategoriler (kat_adi, kat_kullanici) VALUES (?, ?)", [(f"Grup {i}", uid) for i in range(40)])
r = random.Random(7)
con.executemany("INSERT INTO urunler (u_tarih, u_adi, u_barkod, u_kodu, u_miktar, u_birim, u_maliyet, u_satis,"
                " u_kampanyali_fiyat, u_kdv, u_doviz, u_kategori, u_aciklama, u_kullanici, u_iptal)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,0)",
                [("2024-01-01T00:00:00.000", f"Ürün {i} çeşit", f"869{i:010d}", f"K{i}", r.uniform(0, 500), "ADET",
                  r.uniform(1, 100), r.uniform(1, 200), 0.0, 20, "TRY", 1 + i % 40, "raf", uid) for i in range(np)])
con.executemany("INSERT INTO hareketler (h_tarih, h_gun, urun_adi, h_urun, h_miktar, h_satis, h_tutar, h_kdv,"
                " h_kdv_tutar, h_tip, h_doviz, h_iptal, h_kullanici, h_aciklama) VALUES (?,?,?,?,?,?,?,?,?,?,?,0,?,?)",
                [(f"2024-03-{1 + i % 28:02d} 12:00:00.000", f"2024-03-{1 + i % 28:02d}", f"Ürün {i % np} çeşit",
                  1 + i % np, 1.0 + i % 3, 9.9, 9.9 * (1 + i % 3), 20, 1.65, "ÇIKIŞ", "TRY", uid, "Hızlı satış")
                 for i in range(nm)])
con.executemany("INSERT INTO sayimlar (s_tarih, s_gun, s_barkod, s_urun, s_urun_adi, s_miktar, s_miktar_vura,"
                " s_kullanici) VALUES (?,?,?,?,?,?,?,?)",
                [("2024-03-07 18:00:00.000", "2024-03-07", f"869{i % np:010d}", 1 + i % np, f"Ürün {i % np} çeşit",
                  5.0, 6.0, uid) for i in range(nc)])
con.commit()
PY
ls -l "$db" | awk '{print "SQLite file: " $5 " bytes"}'

calc() { /usr/bin/python3 -c "print($1)"; }

newdb() {
  local name="vura_bench_$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  psql "$url" -X -qc "CREATE DATABASE $name" >/dev/null
  echo "$name"
}

# ---- vura-server migrate ------------------------------------------------------------------
target=$(newdb)
start=$(date +%s.%N)
TIMEFORMAT='%U %S'
{ time "$server_bin" migrate --from "sqlite:$db" --to "$plain/$target" > "$work/migrate.log"; } 2> "$work/cpu"
end=$(date +%s.%N)
read -r cpu_user cpu_sys < "$work/cpu"
migrate_s=$(calc "$end - $start")
rows=$(sed -n 's/.*done: \([0-9]*\) rows.*/\1/p' "$work/migrate.log")

# ---- reference: the same schema, then PostgreSQL's COPY of the same rows as CSV ----------
ref=$(newdb)
pg_dump --schema-only --no-owner "$plain/$target" | psql "$plain/$ref" -X -q >/dev/null
tables="kullanicilar kategoriler urunler hareketler sayimlar"
for t in $tables; do
  sqlite3 -csv "$db" "SELECT * FROM $t" > "$work/$t.csv"
done
start=$(date +%s.%N)
for t in $tables; do
  psql "$plain/$ref" -X -qc "\\copy $t FROM '$work/$t.csv' WITH (FORMAT csv)" >/dev/null
done
end=$(date +%s.%N)
copy_s=$(calc "$end - $start")

printf 'rows copied: %s\n' "$rows"
printf 'vura-server migrate (one transaction, checks included): %.2f s (%.0f rows/s)\n' "$migrate_s" "$(calc "$rows / $migrate_s")"
printf '  of which CPU in vura-server: %.2f s user, %.2f s system (the rest waits for PostgreSQL)\n' "$cpu_user" "$cpu_sys"
printf 'psql \\copy of the same rows from CSV (reference):      %.2f s\n' "$copy_s"
printf 'ratio migrate / \\copy: %.2f\n' "$(calc "$migrate_s / $copy_s")"
for d in "$target" "$ref"; do psql "$url" -X -qc "DROP DATABASE $d WITH (FORCE)" >/dev/null; done
