#!/bin/sh
# USESTAT outage benchmark: whole runs of halvex -usestat (-sta=*, no mail)
# while every channel of the network is without data, over 20,000 stations
# x 3 channels in SQLite: one MAX statement and one STATIS insert per
# channel.  The first run makes STATIS and records a finding for every
# channel, the second finds the marks just written.  Prints the wall time of
# each run, the STATIS rows after both, and with a second binary (e.g. an
# older one, on a copy of the same network) its times and the ratio.
# Usage: bench/statis_outage_bench.sh [build directory] [work directory] [binary]
# Target: the first run at most 0.3 times the older binary's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build}" halvex
bench_work statis_outage_bench "${2:-}"
other=${3:-}
cd "$work"

stations=20000
"$python" "$here/outage_network.py" network.db "$stations"
for tool in new ${other:+old}; do
  cp network.db "$tool.db"
  bench_sqlite_source "$tool" "$work/$tool.db"
  printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=1h-15n\nT2=1d-1h\n[DATABASE]\nODBC=%s\nUSESTAT=1\n[LOG]\nLOG=./%s.log\nMAXLOGSIZE=2000000000\n' \
    "$tool" "$tool" > "$tool.ini"
done
for tool in new ${other:+old}; do
  halvex=$build/app/halvex
  [ "$tool" = old ] && halvex=$other
  first=$(bench_wall "$halvex" -ini="./$tool.ini")
  second=$(bench_wall "$halvex" -ini="./$tool.ini")
  rows=$("$python" -c "import sqlite3; print(sqlite3.connect('$tool.db').execute('select count(*) from statis').fetchone()[0])")
  echo "$tool $first $second" >> figures.txt
  echo "$tool: $stations stations x 3 channels with -usestat: first run $first s, second run $second s, STATIS rows $rows"
done
[ -z "$other" ] || awk '$1 == "new" { f = $2; s = $3 } $1 == "old" { printf "new/old: first run %.2f, second run %.2f (target <= 0.3)\n", f / $2, s / $3 }' figures.txt
