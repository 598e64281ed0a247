#!/bin/sh
# The two runs of the demo, with the demo's mail server beside them.  Meant
# to run inside a private network namespace (cmake/private-network.sh), where
# 127.0.0.1:25 is the demo's own and not the machine's.
#
#   runs.sh CHECKOUT    (the demo directory is CHECKOUT/demo)
#
# Each run's mails end up in demo/mail/runN/, its exit code in
# demo/exit-codes.
set -eu
root=$1
demo="$root/demo"
python=/usr/bin/python3
halvex="$root/build/app/halvex"

heading() { printf '\n==== %s ====\n\n' "$*"; }

# A private network namespace has loopback and nothing else; anywhere else the
# mail server would take the machine's own port 25.
if ip -o link show | grep -qv ': lo:'; then
  echo "runs.sh: run it inside a private network namespace (cmake/private-network.sh)" >&2
  exit 1
fi

"$python" "$root/scripts/demo/mail_sink.py" "$demo/mail" &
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
"$python" "$root/scripts/demo/nelta_db.py" restore "$demo/nelta.db" ANDR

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
