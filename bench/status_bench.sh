#!/bin/sh
# -status benchmark: how long halvex -status takes over 2,000 stations x 3
# channels (6,000 channels) in SQLite, every channel without data, against
# whole runs over the same network (-sta=*, no mail).  -status is timed on
# the ini without marks (the median of three), then after the first run has
# written a mark for every channel (the median of three), beside the first
# and second runs; the ini's checksum shows that -status left it alone.
# Usage: bench/status_bench.sh [build directory] [work directory] [binary]
# (the work directory holds a fresh directory of the run's, removed at the
# end)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build}" halvex
bench_work status_bench "${2:-}"
halvex=${3:-$build/app/halvex}
cd "$work"

name=status2000
"$python" "$here/outage_network.py" "$name.db" 2000
bench_sqlite_source "$name" "$work/$name.db"
printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=1h-15n\nT2=1d-1h\n[DATABASE]\nODBC=%s\n[LOG]\nLOG=./%s.log\nMAXLOGSIZE=2000000000\n' \
  "$name" "$name" > "$name.ini"

# status_median LABEL: three -status runs, their median; fails when the ini
# or the log changed.
status_median() {
  before=$(sha256sum "$name.ini" "$name.log" 2>/dev/null || sha256sum "$name.ini")
  for i in 1 2 3; do
    bench_wall "$halvex" -ini="./$name.ini" -status
  done | median > "$1.median"
  after=$(sha256sum "$name.ini" "$name.log" 2>/dev/null || sha256sum "$name.ini")
  [ "$before" = "$after" ] || { echo "-status changed the ini or the log" >&2; exit 1; }
}

status_median unmarked
first=$(bench_wall "$halvex" -ini="./$name.ini")
status_median marked
second=$(bench_wall "$halvex" -ini="./$name.ini")
lines=$("$halvex" -ini="./$name.ini" -status | grep -c "^S[0-9]* ")
echo "6000 channels: -status without marks $(cat unmarked.median) s, first run $first s," \
  "-status with marks $(cat marked.median) s, second run $second s; channel lines listed: $lines"
