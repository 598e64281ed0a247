#!/bin/sh
# Drawing library benchmark: a month of hourly statistics of 2,000 channels
# (1.44 million STATIS rows) and of 6,000 channels (4.3 million rows) in
# SQLite behind the SQLite3 ODBC driver, drawn by halvexdl through dbthread
# as `halvex -stdr` does; wall time (reading and drawing) and peak resident
# memory by GNU time.  The limit: sqlite3 itself computing the same figures
# (the latest check's state and data time, checks and checks with data per
# day, week and month) with one GROUP BY statement.  Then the 2,000 channels
# with three months of history, of which the drawing reads only the month it
# needs, to show that memory stays flat.
# Usage: bench/halvexdl_bench.sh [build directory] [rounds]
# Targets: the drawing at most 1.4 times the limit; peak memory under 64 MiB
# and flat as the history grows.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
rounds=${2:-3}
bench_build "${1:-$here/../build-bench}" halvexdl halvexdl_bench drawingphase_bench
library=$(find "$build/halvexdl" -maxdepth 1 -name 'libhalvexdl.so' | head -n 1)
bench_work halvexdl_bench
bench_sqlite_source nelta "$work/nelta.db" Timeout=10000 StepAPI=1
printf '[DATABASE]\r\nODBC=nelta\r\n[STATS]\r\nDIR=%s/stats\r\nSPAN=30d\r\n' "$work" >"$work/stat.ini"

# The same figures as the index page, in one statement over the same rows
# (SQLite takes the bare flags and maxitime from the row of max(id)).
limit_sql() {
  now=$(date -u +%s)
  at() { date -u -d "@$1" '+%Y-%m-%d %H:%M:%S'; }
  day=$(at $((now - 86400))); week=$(at $((now - 604800))); month=$(at $((now - 2592000)))
  echo "SELECT sta, chan, lcode, max(id), flags, maxitime, max(checktime),
    sum(checktime >= '$day'), sum(checktime >= '$day' AND flags = 1),
    sum(checktime >= '$week'), sum(checktime >= '$week' AND flags = 1),
    count(*), sum(flags = 1)
  FROM statis WHERE checktime >= '$month' GROUP BY sta, chan, lcode;"
}

measure() {
  days=$1
  stations=$2
  "$here/halvexdl_generate.sh" "$work/nelta.db" "$days" "$stations"
  rows=$(sqlite3 "$work/nelta.db" 'SELECT count(*) FROM statis')
  : >"$work/ours.txt"; : >"$work/limit.txt"; : >"$work/rss.txt"
  round=1
  while [ "$round" -le "$rounds" ]; do
    # Each round reads the whole month: the checks kept by the last round go.
    rm -f "$work/.stats.halvexdl-cache"
    bench_time "$work/time.txt" "$build/bench/halvexdl_bench" "$library" "$work/stat.ini" \
      >"$work/run.txt" 2>"$work/log.txt"
    grep -q 'dberror 0' "$work/run.txt" || { cat "$work/log.txt"; exit 1; }
    awk '{ print $1 }' "$work/time.txt" >>"$work/ours.txt"
    awk '{ print $2 }' "$work/time.txt" >>"$work/rss.txt"
    limit_sql >"$work/limit.sql"
    bench_time "$work/time.txt" sqlite3 "$work/nelta.db" <"$work/limit.sql" >"$work/limit.out"
    awk '{ print $1 }' "$work/time.txt" >>"$work/limit.txt"
    round=$((round + 1))
  done
  # The program's own drawing phase: its main thread's processor time
  # against the library's.
  "$build/bench/drawingphase_bench" "$library" "$work/stat.ini" 2>/dev/null | tail -n 1 >"$work/phase.txt"
  ours=$(median <"$work/ours.txt"); limit=$(median <"$work/limit.txt"); rss=$(sort -n "$work/rss.txt" | tail -n 1)
  printf '%3d days, %8d rows: halvexdl %6.2f s (%s), limit %5.2f s, ratio %.2f, peak RSS %.1f MiB, %d channels\n' \
    "$days" "$rows" "$ours" "$(cat "$work/run.txt")" "$limit" "$(echo "$ours $limit" | awk '{ print $1 / $2 }')" \
    "$(echo "$rss" | awk '{ print $1 / 1024 }')" "$(wc -l <"$work/limit.out")"
  echo "          drawing phase: $(cat "$work/phase.txt") (processor seconds of the main thread against the library's)"
}

measure 30 500
measure 30 1500
measure 90 500
echo "targets: ratio at most 1.4; peak RSS under 64 MiB and flat from 30 to 90 days; drawing phase share under 5 %"
