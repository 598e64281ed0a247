#!/bin/sh
# A SITECHAN of a million rows through the whole program: 100,000 stations of
# 10 channels in SQLite behind the SQLite3 ODBC driver, each channel with one
# FILELIST row, every hundredth absent for two hours (10,000 findings).  Two
# runs of `halvex -sta=*` without mail: the first writes a mark and a state
# for every channel, the second reads them all back (nothing due).  Wall time
# and peak resident memory of each run by GNU time, the ini file's size, and
# for scale the same figures for 100,000 rows (the CI form in
# e2e/scale_e2e_test.cpp).
# Usage: bench/hostile_db_bench.sh [build directory] [workdir]
# Targets: growth from 100,000 to 1,000,000 rows at most 12 times in time and
# in memory; the second run finds every mark (Empties = 0).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build-bench}" halvex
bench_work hostile_db_bench "${2:-}"
bench_sqlite_source nelta "$work/nelta.db" StepAPI=1
export TZ=UTC

# $1 rows of SITECHAN and FILELIST.
make_db() {
  rows=$1
  now=$(date -u +%s)
  rm -f "$work/nelta.db"
  sqlite3 -bail "$work/nelta.db" <<EOF
$(bench_nelta_tables)
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $rows - 1)
INSERT INTO SITECHAN SELECT printf('S%05d', i / 10), printf('BH%d', i % 10), NULL FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $rows - 1)
INSERT INTO FILELIST SELECT printf('S%05d', i / 10), printf('BH%d', i % 10), NULL,
  CASE WHEN i % 100 = 0 THEN $now - 7800 ELSE $now - 660 END,
  CASE WHEN i % 100 = 0 THEN $now - 7200 ELSE $now - 60 END, 600 FROM n;
EOF
}

# One run in the work directory: "seconds peak-KiB empties ini-bytes".
run() {
  (cd "$work" && bench_time "$work/time.txt" "$build/app/halvex" -sta='*' \
    -tstart=-1:0:0 -tend=+0:0:0 -t1=1h-15n -log="$work/halvex.log" >"$work/console.txt")
  empties=$(grep -a -o 'Empties = [0-9]*' "$work/console.txt" | head -n 1 | cut -d' ' -f3)
  printf '%s %s %s\n' "$(cat "$work/time.txt")" "${empties:-?}" "$(stat -c %s "$work/halvex.ini")"
}

printf '%-10s %-6s %10s %12s %8s %12s\n' rows run 'wall s' 'peak KiB' empties 'ini bytes'
for rows in 100000 1000000; do
  make_db "$rows"
  rm -f "$work/halvex.ini" "$work/halvex.log"
  for pass in first second; do
    set -- $(run)
    printf '%-10s %-6s %10s %12s %8s %12s\n' "$rows" "$pass" "$1" "$2" "$3" "$4"
  done
done
