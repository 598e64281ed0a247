#!/bin/sh
# The two runs of the demo, with the demo's mail server beside them.  Meant
# to run inside a private network namespace (cmake/private-network.sh), where
# 127.0.0.1:25 is the demo's own and not the machine's.
#
#   runs.sh DEMO BUILD    (DEMO as scripts/demo/prepare.sh made it, BUILD
#                          holds the built halvex)
#
# Each run's mails end up in DEMO/mail/runN/, its exit code in
# DEMO/exit-codes.
set -eu
demo=$1
build=$2
scripts=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
halvex="$build/app/halvex"
# unixODBC reads the driver list from ODBCSYSINI and the data sources from
# ODBCINI; both point into the demo's directory, so the user's own files
# stay out of it.
export ODBCSYSINI="$demo" ODBCINI="$demo/odbc.ini"

heading() { printf '\n==== %s ====\n\n' "$*"; }

# A private network namespace has loopback and nothing else; anywhere else the
# mail server would take the machine's own port 25.
if ip -o link show | grep -qv ': lo:'; then
  echo "runs.sh: run it inside a private network namespace (cmake/private-network.sh)" >&2
  exit 1
fi

"$python" "$scripts/mail_sink.py" "$demo/mail" &
sink=$!
trap 'kill "$sink" 2>/dev/null || true' EXIT
tries=0
until [ -e "$demo/mail/ready" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$sink" 2>/dev/null; then
    echo "demo: the mail server on 127.0.0.1:25 did not start" >&2
    exit 1
  fi
  sleep 0.1
done

# Moves the mails the server has saved so far into demo/mail/$1/.
collect_mail() {
  mkdir -p "$demo/mail/$1"
  for message in "$demo/mail/"*.eml; do
    if [ -e "$message" ]; then mv "$message" "$demo/mail/$1/"; fi
  done
}

cd "$demo"
: > exit-codes

heading "Run 1: halvex"
echo "halvex.ini holds no marks yet: a channel seen with data for the first"
echo "time is no restoration, so this first run reports only the warnings."
echo "The program's own output:"
echo
status=0
"$halvex" || status=$?
echo "run 1: exit code $status" >> exit-codes
collect_mail run1

heading "Station ANDR's data comes back"
"$python" "$scripts/nelta_db.py" restore "$demo/nelta.db" ANDR

heading "Run 2: halvex"
echo "The next run, as the scheduler would start it: ANDR is reported restored,"
echo "and the other warnings are not repeated before their interval, since the"
echo "marks in halvex.ini say they were sent just now.  The program's own output:"
echo
status=0
"$halvex" || status=$?
echo "run 2: exit code $status" >> exit-codes
collect_mail run2

kill "$sink"
wait "$sink" || true
trap - EXIT
rm -f "$demo/mail/ready"
