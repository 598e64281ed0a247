#!/bin/sh
# Channel-check benchmark: whole runs of halvex (-sta=*, no mail) over a
# simulated network in SQLite, against the same per-channel MAX statements
# run by Python's sqlite3 directly (the limit) and by pyodbc through the same
# data source (the peer); then the growth from 6,000 to 60,000 channels.
# Usage: bench/check_bench.sh [build directory] [work directory]
# Targets: halvex/limit <= 1.2, halvex/pyodbc <= 1, growth <= 12.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=${2:-$(mktemp -d)}
mkdir -p "$build" "$work"
build=$(cd "$build" && pwd)
work=$(cd "$work" && pwd)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target halvex >/dev/null
halvex=$build/app/halvex
cd "$work"

cat > odbcinst.ini <<INI
[SQLite3]
Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
INI
export ODBCSYSINI="$work" ODBCINI="$work/odbc.ini"
: > odbc.ini

wall() {  # prints the wall seconds of one run of the command
  /usr/bin/python3 -c 'import subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print("%.3f" % (time.perf_counter() - t))' "$@"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One network: its database, data source and ini; the first run writes the
# marks, so the rounds measure the steady state a scheduler sees.
network() {  # name stations rows
  /usr/bin/python3 "$here/check_network.py" "$1.db" "$2" "$3"
  cat >> odbc.ini <<INI
[$1]
Driver=SQLite3
Database=$work/$1.db
INI
  printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=1d-1h\n[DATABASE]\nODBC=%s\n[LOG]\nLOG=./%s.log\n' "$1" "$1" > "$1.ini"
  "$halvex" -ini="./$1.ini" | grep -q "Connecting to '$1' with user name 'nelta'... Done!"
}

network big 2000 1000
: > rounds.txt
for round in 1 2 3; do
  echo "halvex $(wall "$halvex" -ini=./big.ini)" >> rounds.txt
  /usr/bin/python3 "$here/check_peer.py" sqlite big.db | awk '{ print "sqlite", $5 }' >> rounds.txt
  /usr/bin/python3 "$here/check_peer.py" pyodbc big | awk '{ print "pyodbc", $5 }' >> rounds.txt
done
cat rounds.txt
h=$(awk '$1 == "halvex" { print $2 }' rounds.txt | median)
s=$(awk '$1 == "sqlite" { print $2 }' rounds.txt | median)
p=$(awk '$1 == "pyodbc" { print $2 }' rounds.txt | median)
echo "6,000 channels x 1,000 rows: halvex $h s, sqlite3 $s s, pyodbc $p s"
awk -v h="$h" -v s="$s" -v p="$p" 'BEGIN { printf "halvex/limit %.2f (target <= 1.2), halvex/pyodbc %.2f (target <= 1)\n", h / s, h / p }'

network small 2000 100
network large 20000 100
a=$(for r in 1 2 3; do wall "$halvex" -ini=./small.ini; done | median)
b=$(for r in 1 2 3; do wall "$halvex" -ini=./large.ini; done | median)
awk -v a="$a" -v b="$b" 'BEGIN { printf "growth: 6,000 channels %.3f s, 60,000 channels %.3f s, ratio %.2f (target <= 12)\n", a, b, b / a }'
