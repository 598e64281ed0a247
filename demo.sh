#!/bin/sh
# Halvex's main job on a simulated Nelta network, in ./demo (made afresh
# here, never outside the checkout): installs what is missing, builds, makes
# an SQLite database with stations whose data is current, stale, missing or
# dated in the future, and runs halvex twice against it, with the station
# ANDR's data coming back between the runs.  The warning mails go to a mail
# server of the demo's own inside a private network namespace, so the
# machine's port 25 is never touched; the ODBC configuration lives in demo/,
# so ~/.odbc.ini is never read or written.
set -eu
cd "$(dirname "$0")"
root=$(pwd)
demo="$root/demo"
# Debian's python3, which carries aiosmtpd (another python3 may come first
# in PATH).
python=/usr/bin/python3

heading() { printf '\n==== %s ====\n\n' "$*"; }

heading "Installing what is missing and building halvex"
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target halvex halvexdl

if ! sh cmake/private-network.sh true 2>/dev/null; then
  echo "demo: cannot make a private network namespace (unshare -rn, or unshare -n" >&2
  echo "as root), which keeps the demo's mail server off the machine's port 25." >&2
  exit 1
fi

rm -rf -- "$demo"
mkdir -- "$demo"

heading "The simulated Nelta network: demo/nelta.db"
"$python" scripts/demo/nelta_db.py create "$demo/nelta.db"

driver=$(dpkg -L libsqliteodbc | grep '/libsqlite3odbc\.so$' | head -n 1)
cat > "$demo/odbcinst.ini" <<INI
[SQLite3]
Description=SQLite3 ODBC driver (Debian's libsqliteodbc)
Driver=$driver
INI
cat > "$demo/odbc.ini" <<INI
[nelta]
Description=The simulated Nelta network of the Halvex demo
Driver=SQLite3
Database=$demo/nelta.db
INI
# unixODBC reads the driver list from ODBCSYSINI and the data sources from
# ODBCINI; both point into demo/, so the user's own files stay out of it.
export ODBCSYSINI="$demo" ODBCINI="$demo/odbc.ini"

cat > "$demo/halvex.ini" <<INI
; halvex.ini of the Halvex demo, written by demo.sh.  These are the options
; of every run; the command line wins over them, option by option.  Halvex
; appends one section per station, holding per channel the time mark of the
; last data or warning and the state it found (0 no data, 1 data, 2 future).
[SYSTEM]
LANG=en
; every station of SITECHAN
STA=*
; the span examined: from two hours before the run to ten minutes after it
TSTART=-2:0:0
TEND=+10:0
; warning intervals: every 15 minutes while data has been missing up to an
; hour, hourly up to a day, and hourly beyond (the last pair goes on)
T1=1h-15n
T2=1d-1h
; data dated after the span: warned when first seen, then every 3 hours
TFUTURE=3h
; after every run the drawing library, built beside the program, draws the
; statistics pages (see [STATS])
STDR=1
STLIB=$root/build/halvexdl/halvexdl

[DATABASE]
; the data source of demo/odbc.ini; SQLite ignores the user and password
ODBC=nelta
USER=nelta
PASSWORD=
; keep a row per channel and run in the table STATIS
USESTAT=1

[MAIL]
; each warning goes to the first address, with the others in Cc
TO=ops@nelta.example;duty@nelta.example
FROM=halvex@nelta.example
; the demo's own mail server, inside its private network namespace
MS=127.0.0.1
; also report data that has come back
RESTORE=1

[LOG]
LOG=./halvex.log

[STATS]
; the statistics pages that the drawing library writes after every run
DIR=./stats
TITLE=Simulated Nelta network
INI

sh cmake/private-network.sh sh scripts/demo/runs.sh "$root"

heading "Mails received during run 1"
"$python" scripts/demo/show_mail.py "$demo/mail/run1"
heading "Mails received during run 2"
"$python" scripts/demo/show_mail.py "$demo/mail/run2"

heading "Marks in demo/halvex.ini after run 2 (three of its stations)"
echo "Per channel (key CHANNEL:LOCATION, empty for NULL) the time of the last data"
echo "or warning, and the state that run found; the next run measures from them."
echo
"$python" scripts/demo/show_marks.py "$demo/halvex.ini" ANDR MOX BLG

heading "Files"
echo "Log:        $demo/halvex.log"
echo "Ini file:   $demo/halvex.ini (the options and the marks)"
echo "Mails:      $demo/mail/run1/, $demo/mail/run2/"
echo "Pages:      $demo/stats/index.html (the statistics, one page per station)"
echo
cat "$demo/exit-codes"
if grep -qv ': exit code 0$' "$demo/exit-codes"; then exit 1; fi
