#!/bin/sh
# Halvex's main job on a simulated Nelta network, in ./demo (made afresh
# here, never outside the checkout): installs what is missing, builds, makes
# an SQLite database with stations whose data is current, stale, missing or
# dated in the future, and with a simulated month of hourly checks in the
# statistics table STATIS, and runs halvex twice against it, with the station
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
sh scripts/demo/prepare.sh "$demo" "$root/build"

sh cmake/private-network.sh sh scripts/demo/runs.sh "$demo" "$root/build"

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
