#!/bin/sh
# Outage benchmark: whole runs of halvex (-sta=*, no mail) while every
# channel of the network is without data, over 2,000 and 20,000 stations x 3
# channels in SQLite.  The first run finds no marks and records a finding
# for every channel (every station holds findings); the second finds the
# marks just written and records none.  Prints the wall time of each run
# and the growth from 2,000 to 20,000 stations.
# Usage: bench/outage_bench.sh [build directory] [work directory] [binary]
# (binary: another halvex to measure on the same networks, e.g. an older one)
# Target: growth at most 11 for ten times the stations, first run and second.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=${2:-$(mktemp -d)}
mkdir -p "$build" "$work"
build=$(cd "$build" && pwd)
work=$(cd "$work" && pwd)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target halvex >/dev/null
halvex=${3:-$build/app/halvex}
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

for stations in 2000 20000; do
  name=outage$stations
  /usr/bin/python3 "$here/outage_network.py" "$name.db" "$stations"
  cat >> odbc.ini <<INI
[$name]
Driver=SQLite3
Database=$work/$name.db
INI
  printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=1h-15n\nT2=1d-1h\n[DATABASE]\nODBC=%s\n[LOG]\nLOG=./%s.log\nMAXLOGSIZE=2000000000\n' \
    "$name" "$name" > "$name.ini"
  first=$(wall "$halvex" -ini="./$name.ini")
  second=$(wall "$halvex" -ini="./$name.ini")
  grep -c "Station S[0-9]*, channel" "$name.log" > "$name.findings"
  echo "$stations $first $second $(cat "$name.findings")" >> figures.txt
  echo "$stations stations x 3 channels: first run $first s, second run $second s, report lines in the log: $(cat "$name.findings")"
done
awk 'NR == 1 { f = $2; s = $3 } NR == 2 { printf "growth x10 stations: first run %.1f, second run %.1f\n", $2 / f, $3 / s }' figures.txt
