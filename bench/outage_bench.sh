#!/bin/sh
# Outage benchmark: whole runs of halvex (-sta=*, no mail) while every
# channel of the network is without data, over 2,000 and 20,000 stations x 3
# channels in SQLite.  The first run finds no marks and records a finding
# for every channel (every station holds findings); the second finds the
# marks just written and records none.  Prints the wall time of each run
# and the growth from 2,000 to 20,000 stations.
# Usage: bench/outage_bench.sh [build directory] [work directory] [binary]
# (the work directory holds a fresh directory of the run's, removed at the
# end; binary: another halvex to measure on the same networks, e.g. an older
# one)
# Target: growth at most 11 for ten times the stations, first run and second.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build}" halvex
bench_work outage_bench "${2:-}"
halvex=${3:-$build/app/halvex}
cd "$work"

for stations in 2000 20000; do
  name=outage$stations
  "$python" "$here/outage_network.py" "$name.db" "$stations"
  bench_sqlite_source "$name" "$work/$name.db"
  printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=1h-15n\nT2=1d-1h\n[DATABASE]\nODBC=%s\n[LOG]\nLOG=./%s.log\nMAXLOGSIZE=2000000000\n' \
    "$name" "$name" > "$name.ini"
  first=$(bench_wall "$halvex" -ini="./$name.ini")
  second=$(bench_wall "$halvex" -ini="./$name.ini")
  grep -c "Station S[0-9]*, channel" "$name.log" > "$name.findings"
  echo "$stations $first $second $(cat "$name.findings")" >> figures.txt
  echo "$stations stations x 3 channels: first run $first s, second run $second s, report lines in the log: $(cat "$name.findings")"
done
awk 'NR == 1 { f = $2; s = $3 } NR == 2 { printf "growth x10 stations: first run %.1f, second run %.1f\n", $2 / f, $3 / s }' figures.txt
