#!/usr/bin/env bash
# Screenshots of every screen at the sizes a till must serve (1366x768, 1280x1024 and
# 1920x1080): each screenshot tool runs once per size and writes <out>/<size>/<tool>/*.png,
# to be looked at. Built and run by the "shots_at_sizes" target.
#   shots_at_sizes.sh BUILD_DIR OUT_DIR [SIZE...]
set -u
build=$1
out=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1366x768 1280x1024 1920x1080)
tools=(tests/giris_sayfasi/giris_sayfasi_shots tests/anasayfa/anasayfa_shots tests/satis/satis_shots
       tests/urun/katalog_shots tests/stok/stok_shots tests/urun_excel/shot_urun_excel)
rc=0
for size in "${sizes[@]}"; do
  for tool in "${tools[@]}"; do
    name=$(basename "$tool")
    dir="$out/$size/$name"
    mkdir -p "$dir"
    if ! VURA_SHOT_SIZE=$size QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
        "$build/$tool" "$dir" >"$dir/log.txt" 2>&1; then
      echo "shots: $name at $size failed (see $dir/log.txt)"
      rc=1
    fi
  done
  # The exchange-rate screen is drawn maximised on a screen of its own.
  mkdir -p "$out/$size/doviz_sayfasi_shots"
  VURA_SHOT_SIZE=$size xvfb-run -a -s "-screen 0 ${size}x24" "$build/tests/doviz_sayfasi/doviz_sayfasi_shots" \
    "$out/$size/doviz_sayfasi_shots/doviz.png" >"$out/$size/doviz_sayfasi_shots/log.txt" 2>&1 || rc=1
done
exit $rc
