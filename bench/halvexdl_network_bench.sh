#!/bin/sh
# Drawing library benchmark for a large network: two days of hourly
# statistics of 50,000 channels (12,500 stations x 4 channels, 2.4 million
# STATIS rows) in SQLite behind the SQLite3 ODBC driver, drawn by halvexdl
# through dbthread as `halvex -stdr` does.  Reports the drawing's wall time,
# the sizes of index.html, the largest station page and halvex.prom, the
# metrics file's series and promtool's verdict, and the wall time headless
# Chromium takes to load and render index.html, against Chromium loading an
# empty page (its own start-up).
# Usage: bench/halvexdl_network_bench.sh [build directory] [stations] [days]
# Targets: index.html under 5 MB and loaded in under 3 s; halvex.prom valid.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
stations=${2:-12500}
days=${3:-2}
bench_build "${1:-$here/../build-bench}" halvexdl halvexdl_bench
library=$(find "$build/halvexdl" -maxdepth 1 -name 'libhalvexdl.so' | head -n 1)
bench_work halvexdl_network_bench
bench_sqlite_source nelta "$work/nelta.db" Timeout=10000 StepAPI=1
printf '[DATABASE]\r\nODBC=nelta\r\n[STATS]\r\nDIR=%s/stats\r\nSPAN=2d\r\n' "$work" >"$work/stat.ini"

"$here/halvexdl_generate.sh" "$work/nelta.db" "$days" "$stations"
rows=$(sqlite3 "$work/nelta.db" 'SELECT count(*) FROM statis')
bench_time "$work/time.txt" "$build/bench/halvexdl_bench" "$library" "$work/stat.ini" >"$work/run.txt" 2>"$work/log.txt"
grep -q 'dberror 0' "$work/run.txt" || { cat "$work/log.txt"; exit 1; }

# Chromium loads a page and prints its DOM once the page has loaded.
load() {
  profile=$(mktemp -d "$work/profile.XXXXXX")
  bench_wall chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run \
    --user-data-dir="$profile" --window-size=1280,900 --dump-dom "file://$1" 2>/dev/null
  rm -rf "$profile"
}
printf '<!DOCTYPE html>\n<title>empty</title>\n' >"$work/empty.html"
load "$work/empty.html" >/dev/null  # the first start fills the caches
# Medians of three loads each, as the machine's load varies.
for round in 1 2 3; do load "$work/empty.html"; done | median >"$work/empty.txt"
for round in 1 2 3; do load "$work/stats/index.html"; done | median >"$work/index.txt"
empty=$(cat "$work/empty.txt"); index=$(cat "$work/index.txt")

mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
largest=$(ls -S "$work"/stats/sta_*.html | head -n 1)
prom="$work/stats/halvex.prom"
printf '%d channels, %d rows: drawing %s s wall, peak RSS %.1f MiB (%s)\n' "$((stations * 4))" "$rows" \
  "$(awk '{ print $1 }' "$work/time.txt")" "$(awk '{ print $2 / 1024 }' "$work/time.txt")" "$(cat "$work/run.txt")"
printf 'index.html %s; largest station page %s; %d files\n' "$(mib "$(stat -c %s "$work/stats/index.html")")" \
  "$(mib "$(stat -c %s "$largest")")" "$(ls "$work/stats" | wc -l)"
printf 'chromium (median of 3): index.html loaded in %s s; an empty page in %s s\n' "$index" "$empty"
printf 'halvex.prom %s, %d series; promtool: ' "$(mib "$(stat -c %s "$prom")")" "$(grep -vc '^#' "$prom")"
if promtool check metrics <"$prom" >"$work/promtool.txt" 2>&1; then echo valid; else echo "INVALID"; head "$work/promtool.txt"; fi
echo "targets: index.html under 5 MB, loaded in under 3 s; halvex.prom valid"
