#!/bin/sh
# Makes the ini file that a scheduled run of halvex works on from the
# administrator's configuration and the program's memory of the channels.
#
#   prepare-ini CONFIG LIVE
#
# The program does the work itself (halvex -? -prepareini), reading both
# files as a run reads its ini file: LIVE becomes CONFIG, then the channel
# marks and the station sections of the previous LIVE; the program's own
# sections come from CONFIG alone.  It waits for a run that holds the lock
# file "<LIVE>.lock" and holds it while it reads and replaces LIVE.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: prepare-ini CONFIG LIVE" >&2
  exit 2
fi
exec @BINDIR@/halvex -prepareini="$1" -ini="$2"
