#!/bin/sh
# One run of Halvex's main job in ./demo (created here, never outside the
# checkout): installs what is missing, builds, writes a demo halvex.ini and
# runs the program there.  The console output shows the run; the log stays
# in demo/halvex.log.
set -eu
cd "$(dirname "$0")"
root=$(pwd)

sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target halvex

mkdir -p demo
cd demo
cat > halvex.ini <<'INI'
; Demo configuration written by demo.sh.
[SYSTEM]
LANG=en
STA=OBN:BHZ
TSTART=-2:0:0
TEND=+10:0
T1=1h-15n
T2=1d-1h

[LOG]
LOG=./halvex.log
INI

# The demo keeps the user's own ODBC configuration out of the run.
export ODBCINI="$root/demo/odbc.ini"
status=0
"$root/build/app/halvex" || status=$?
echo
echo "Exit code: $status"
echo "Log file:  $root/demo/halvex.log"
exit "$status"
