#!/bin/sh
# Drawing library benchmark of the kept checks: a month of hourly statistics
# of 2,000 channels (1.44 million STATIS rows) and of 20,000 channels (14.4
# million rows) in SQLite behind the SQLite3 ODBC driver, drawn by halvexdl
# through dbthread as `halvex -stdr` does.  Per size: the first drawing (a
# full read, which keeps the checks beside the site), a drawing after the
# program's next run (one more row per channel), a drawing after a day of
# runs, and a full read after that day (the kept checks removed) to compare;
# wall time and peak resident memory by GNU time, the size of the kept file,
# and what sqlite3 itself takes for the test that the kept checks still
# stand (count, first id and sum of ids over their range).
# Usage: bench/halvexdl_cache_bench.sh [build directory] [stations...]
# Target: a drawing after one run costs the new rows, a small part of the
# first drawing, and grows with the new rows, not with the history; every
# drawing's peak memory about a full read's, whatever the kept file holds
# (the checks are streamed through, never held).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build-bench}" halvexdl halvexdl_bench
[ $# -gt 0 ] && shift
library=$(find "$build/halvexdl" -maxdepth 1 -name 'libhalvexdl.so' | head -n 1)
bench_work halvexdl_cache_bench
bench_sqlite_source nelta "$work/nelta.db" Timeout=10000 StepAPI=1
printf '[DATABASE]\r\nODBC=nelta\r\n[STATS]\r\nDIR=%s/stats\r\nSPAN=30d\r\n' "$work" >"$work/stat.ini"
cache="$work/.stats.halvexdl-cache"

# runs RUNS STATIONS: the program's next RUNS hourly runs, the latest a
# minute ago, one row per channel each, ids after the table's last.
runs() {
  now=$(date -u +%s)
  sqlite3 "$work/nelta.db" <<SQL
WITH RECURSIVE
  runs(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM runs WHERE k < $1 - 1),
  channels(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM channels WHERE j < $2 * 4 - 1),
  base(last) AS (SELECT max(id) FROM statis)
INSERT INTO statis
SELECT last + k * $2 * 4 + j + 1, printf('S%03d', j / 4),
       CASE j % 4 WHEN 0 THEN 'BHZ' WHEN 1 THEN 'BHN' WHEN 2 THEN 'BHE' ELSE 'HHZ' END, '00',
       datetime($now - 120 - ($1 - 1 - k) * 3600, 'unixepoch'), $now - 120 - ($1 - 1 - k) * 3600,
       datetime($now - 60 - ($1 - 1 - k) * 3600, 'unixepoch'), 1
FROM base, runs, channels ORDER BY 1;
SQL
}

# draw NAME: one drawing, its figures appended to the report.
draw() {
  bench_time "$work/time.txt" "$build/bench/halvexdl_bench" "$library" "$work/stat.ini" \
    >"$work/run.txt" 2>"$work/log.txt"
  grep -q 'dberror 0' "$work/run.txt" || { cat "$work/log.txt"; exit 1; }
  if grep -q 'taken up again' "$work/log.txt"; then how="kept checks taken up"; else how="full read"; fi
  printf '  %-22s %7.2f s wall, peak RSS %6.1f MiB, %s (%s)\n' "$1" "$(awk '{ print $1 }' "$work/time.txt")" \
    "$(awk '{ print $2 / 1024 }' "$work/time.txt")" "$how" "$(cat "$work/run.txt")"
}

for stations in ${*:-500 5000}; do
  "$here/halvexdl_generate.sh" "$work/nelta.db" 30 "$stations"
  echo "$(sqlite3 "$work/nelta.db" 'SELECT count(*) FROM statis') rows, $((stations * 4)) channels:"
  rm -f "$cache"
  draw "first drawing"
  echo "  kept file: $(($(stat -c %s "$cache") / 1048576)) MiB"
  runs 1 "$stations"
  draw "after one run"
  runs 24 "$stations"
  draw "after a day of runs"
  last=$(sqlite3 "$work/nelta.db" 'SELECT max(id) FROM statis')
  since=$(date -u -d "@$(($(date -u +%s) - 2592000))" '+%Y-%m-%d %H:%M:%S')
  start=$(date +%s.%N)
  sqlite3 "$work/nelta.db" "SELECT COUNT(*),MIN(id),SUM(id) FROM statis WHERE id<=$last AND checktime>='$since'" >/dev/null
  echo "  count, first id, sum:   $(echo "$start $(date +%s.%N)" | awk '{ printf "%.2f", $2 - $1 }') s in sqlite3"
  rm -f "$cache"
  draw "full read, same rows"
done
echo "target: a drawing after one run a small part of the first, growing with the new rows, not the history; peak memory about the full read's"
