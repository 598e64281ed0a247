#!/bin/sh
# Channel-check benchmark: whole runs of halvex (-sta=*, no mail) over a
# simulated network in SQLite, against the same per-channel MAX statements
# run by Python's sqlite3 directly (the limit) and by pyodbc through the same
# data source (the peer); then the growth from 6,000 to 60,000 channels.
# Usage: bench/check_bench.sh [build directory] [work directory]
# (the work directory holds a fresh directory of the run's, removed at the end)
# Targets: halvex/limit <= 1.2, halvex/pyodbc <= 1, growth <= 12.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build}" halvex
bench_work check_bench "${2:-}"
halvex=$build/app/halvex
cd "$work"

# One network: its database, data source and ini; the first run writes the
# marks, so the rounds measure the steady state a scheduler sees.
network() {  # name stations rows
  "$python" "$here/check_network.py" "$1.db" "$2" "$3"
  bench_sqlite_source "$1" "$work/$1.db"
  printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=1d-1h\n[DATABASE]\nODBC=%s\n[LOG]\nLOG=./%s.log\n' "$1" "$1" > "$1.ini"
  "$halvex" -ini="./$1.ini" | grep -q "Connecting to '$1' with user name 'nelta'... Done!"
}

network big 2000 1000
: > rounds.txt
for round in 1 2 3; do
  echo "halvex $(bench_wall "$halvex" -ini=./big.ini)" >> rounds.txt
  "$python" "$here/check_peer.py" sqlite big.db | awk '{ print "sqlite", $5 }' >> rounds.txt
  "$python" "$here/check_peer.py" pyodbc big | awk '{ print "pyodbc", $5 }' >> rounds.txt
done
cat rounds.txt
h=$(awk '$1 == "halvex" { print $2 }' rounds.txt | median)
s=$(awk '$1 == "sqlite" { print $2 }' rounds.txt | median)
p=$(awk '$1 == "pyodbc" { print $2 }' rounds.txt | median)
echo "6,000 channels x 1,000 rows: halvex $h s, sqlite3 $s s, pyodbc $p s"
awk -v h="$h" -v s="$s" -v p="$p" 'BEGIN { printf "halvex/limit %.2f (target <= 1.2), halvex/pyodbc %.2f (target <= 1)\n", h / s, h / p }'

network small 2000 100
network large 20000 100
a=$(for r in 1 2 3; do bench_wall "$halvex" -ini=./small.ini; done | median)
b=$(for r in 1 2 3; do bench_wall "$halvex" -ini=./large.ini; done | median)
awk -v a="$a" -v b="$b" 'BEGIN { printf "growth: 6,000 channels %.3f s, 60,000 channels %.3f s, ratio %.2f (target <= 12)\n", a, b, b / a }'
