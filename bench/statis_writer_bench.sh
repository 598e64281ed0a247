#!/bin/sh
# STATIS lock benchmark: a whole run of halvex -usestat (-sta=*, no mail)
# over 20,000 stations x 3 channels without data in SQLite, while another
# process (bench/statis_writer.py) inserts FILELIST rows into the same
# database the whole time, as the acquisition does; prints the run's wall
# time and the writer's longest and median wait.  With a second binary
# (e.g. an older one) the same on a copy of the network.
# Usage: bench/statis_writer_bench.sh [build directory] [work directory] [binary]
# Target: no insert of the writer waits longer than a group's bound
# (100 ms).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build}" halvex
bench_work statis_writer_bench "${2:-}"
other=${3:-}
cd "$work"

"$python" "$here/outage_network.py" network.db 20000
for tool in new ${other:+old}; do
  cp network.db "$tool.db"
  bench_sqlite_source "$tool" "$work/$tool.db"
  printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=1h-15n\nT2=1d-1h\n[DATABASE]\nODBC=%s\nUSESTAT=1\n[LOG]\nLOG=./%s.log\nMAXLOGSIZE=2000000000\n' \
    "$tool" "$tool" > "$tool.ini"
done
for tool in new ${other:+old}; do
  halvex=$build/app/halvex
  [ "$tool" = old ] && halvex=$other
  rm -f stop
  "$python" "$here/statis_writer.py" "$tool.db" stop > "$tool.writer" &
  writer=$!
  seconds=$(bench_wall "$halvex" -ini="./$tool.ini")
  touch stop
  wait "$writer"
  echo "$tool: run with -usestat $seconds s; $(cat "$tool.writer")"
done
