#!/bin/sh
# The demo's network and configuration, in an empty directory: the SQLite
# database of the simulated Nelta network (scripts/demo/nelta_db.py, with
# its month of checks in STATIS), the ODBC driver and data source that
# reach it, and the halvex.ini of the demo's runs (scripts/demo/runs.sh).
#
#   prepare.sh DEMO BUILD    (BUILD holds the built halvexdl)
set -eu
demo=$1
build=$2
scripts=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

"$python" "$scripts/nelta_db.py" create "$demo/nelta.db"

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
STLIB=$build/halvexdl/halvexdl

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
