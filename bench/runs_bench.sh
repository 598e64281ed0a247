#!/bin/sh
# Whole-run benchmark against the driver: runs of halvex (-sta=*, no mail)
# over 2,000 and 20,000 stations x 3 channels with 100 FILELIST rows per
# channel in SQLite, next to the same per-channel MAX statements run by
# Python's sqlite3 directly (the limit) and by pyodbc through the same data
# source (the peer), taken in turn within each round.
#   steady state: the marks of an earlier run present, every channel's data
#                 flowing but every tenth station's, which stopped an hour ago;
#   outage, first run: no marks yet, every channel without data for two
#                 days, so every channel gets a finding and a mark.
# Prints every round, the medians, halvex/limit, halvex/pyodbc and the
# growth from 6,000 to 60,000 channels.
# Usage: bench/runs_bench.sh [build directory] [work directory] [rounds] [binary...]
# (rounds: 3 unless given; each further binary, e.g. an older halvex, is
# measured in the same rounds as "other1", "other2", ...)
# Targets: steady state halvex/pyodbc <= 1.2, outage first run <= 1.3, at
# both sizes; growth <= 10.5 for every kind of run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build}" halvex
bench_work runs_bench "${2:-}"
rounds=${3:-3}
[ $# -gt 3 ] && shift 3 || set --
cd "$work"
: > rounds.txt

# The binaries measured, "tool path" a line: halvex, then the others given.
binaries() {
  echo "halvex $build/app/halvex"
  n=0
  for other in "$@"; do
    n=$((n + 1))
    echo "other$n $other"
  done
}

ini_for() {  # name T1
  printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=%s\nT2=1d-1h\n[DATABASE]\nODBC=%s\n[LOG]\nLOG=./%s.log\nMAXLOGSIZE=2000000000\n' \
    "$2" "$1" "$1"
}

# One round of one kind of run over one network, every tool in turn.
round() {  # kind name
  for entry in $(binaries $others | tr ' ' '='); do
    tool=${entry%%=*}
    binary=${entry#*=}
    if [ "$1" = outage ]; then
      cp "$2.fresh.ini" "$2.ini"
    fi
    rm -f "$2.log"
    echo "$1 $2 $tool $(bench_wall "$binary" -ini="./$2.ini")" >> rounds.txt
  done
  "$python" "$here/check_peer.py" sqlite "$2.db" | awk -v k="$1" -v n="$2" '{ print k, n, "limit", $5 }' >> rounds.txt
  "$python" "$here/check_peer.py" pyodbc "$2" | awk -v k="$1" -v n="$2" '{ print k, n, "pyodbc", $5 }' >> rounds.txt
}

others="$*"
for stations in 2000 20000; do
  steady=steady$stations
  "$python" "$here/check_network.py" "$steady.db" "$stations" 100
  bench_sqlite_source "$steady" "$work/$steady.db"
  ini_for "$steady" 1d-1h > "$steady.ini"
  "$build/app/halvex" -ini="./$steady.ini" | grep -q "Connecting to '$steady' with user name 'nelta'... Done!"
  outage=outage$stations
  "$python" "$here/outage_network.py" "$outage.db" "$stations" 100
  bench_sqlite_source "$outage" "$work/$outage.db"
  ini_for "$outage" 1h-15n > "$outage.fresh.ini"
done

for r in $(seq "$rounds"); do
  for stations in 2000 20000; do
    round steady "steady$stations"
    round outage "outage$stations"
  done
done
cat rounds.txt

med() {  # kind name tool
  awk -v k="$1" -v n="$2" -v t="$3" '$1 == k && $2 == n && $3 == t { print $4 }' rounds.txt | median
}
for kind in steady outage; do
  [ "$kind" = steady ] && target=1.2 || target=1.3
  for tool in $(binaries $others | cut -d' ' -f1); do
    for stations in 2000 20000; do
      h=$(med "$kind" "$kind$stations" "$tool")
      l=$(med "$kind" "$kind$stations" limit)
      p=$(med "$kind" "$kind$stations" pyodbc)
      awk -v k="$kind" -v c=$((stations * 3)) -v t="$tool" -v h="$h" -v l="$l" -v p="$p" -v g="$target" 'BEGIN {
        printf "%s, %d channels: %s %.3f s, limit %.3f s, pyodbc %.3f s; %s/limit %.2f, %s/pyodbc %.2f (target <= %s)\n",
          k, c, t, h, l, p, t, h / l, t, h / p, g
      }'
    done
    a=$(med "$kind" "${kind}2000" "$tool")
    b=$(med "$kind" "${kind}20000" "$tool")
    awk -v k="$kind" -v t="$tool" -v a="$a" -v b="$b" 'BEGIN {
      printf "%s, growth 6,000 -> 60,000 channels: %s x%.2f (target <= 10.5)\n", k, t, b / a
    }'
  done
  for tool in limit pyodbc; do
    a=$(med "$kind" "${kind}2000" "$tool")
    b=$(med "$kind" "${kind}20000" "$tool")
    awk -v k="$kind" -v t="$tool" -v a="$a" -v b="$b" 'BEGIN { printf "%s, growth 6,000 -> 60,000 channels: %s x%.2f\n", k, t, b / a }'
  done
done
