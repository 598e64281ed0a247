#!/bin/sh
# Take-back benchmark: whole runs of halvex over one station with 10,000
# channels that have no data at all, whose warning goes to a mail server
# inside a private network namespace that refuses the first message at the
# end of its data (testing/mailsink.py --refuse-data 1) and takes the rest.
# The first run records a mark and a state for every channel and, its mail
# refused, takes all of them back; so the second run finds the same
# channels new again, and its mail is taken: the same run without the
# take-back.  Prints the wall time of both runs and the ini's lines after
# each.
# Usage: bench/takeback_bench.sh [build directory] [binary]
# (binary: another halvex to measure on the same network, e.g. an older one)
# Target: the first run takes about as long as the second.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
binary=${2:-}
if [ "${HALVEX_BENCH_PRIVATE_NETWORK:-}" != 1 ]; then
  bench_build "$build" halvex
  bench_private_network "$build" "$binary"
fi
halvex=${binary:-$build/app/halvex}
channels=10000

bench_work takeback_bench
cd "$work"
"$python" -c "
import sqlite3, sys
sys.path.insert(0, '$here')
from benchlib import NELTA_INDEX, NELTA_TABLES
db = sqlite3.connect('$work/nelta.db')
db.executescript(NELTA_TABLES)
db.executemany('INSERT INTO SITECHAN VALUES (?,?,NULL)', (('STA01', 'C%05d' % c) for c in range($channels)))
db.execute(NELTA_INDEX)
db.commit()
"
bench_sqlite_source nelta "$work/nelta.db"

# The mail server, refusing the first message at the end of its data.
mkdir "$work/mails"
mkfifo "$work/mailsink.in"
"$python" "$here/../testing/mailsink.py" "$work/mails" 127.0.0.1 --refuse-data 1 \
  <"$work/mailsink.in" >"$work/mailsink.out" &
mail_server=$!
exec 9>"$work/mailsink.in"  # its standard input, open until the end
until grep -q '^ready$' "$work/mailsink.out"; do
  kill -0 "$mail_server" 2>/dev/null || { echo "the mail server did not start" >&2; exit 1; }
  sleep 0.1
done

printf '[SYSTEM]\nSTA=*\nTSTART=-1:0:0\nTEND=+10:0\nT1=1h-15n\n[DATABASE]\nODBC=nelta\n[LOG]\nLOG=./takeback.log\nMAXLOGSIZE=2000000000\n[MAIL]\nMS=127.0.0.1\nFROM=halvex@nelta\nTO=ops@nelta\n' >takeback.ini
for run in "refused" "taken"; do
  seconds=$(bench_wall "$halvex" -ini=./takeback.ini)
  echo "$channels channels, mail $run: $seconds s; ini lines afterwards: $(wc -l <takeback.ini)"
done
echo "mails the server answered: $(grep -l '"accepted": true' "$work"/mails/*.json | wc -l) taken, $(grep -l '"accepted": false' "$work"/mails/*.json | wc -l) refused"
