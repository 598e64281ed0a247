#!/bin/sh
# Shows that two halvex binaries behave byte for byte alike: a few hundred
# scenarios made from a seed, each run in two fresh working directories at
# the same path, once with each binary, comparing the exit code, standard
# output and error, the log files, the ini file, every other file left in
# the directory (the statistics pages included), the database's tables
# (the STATIS rows), and every mail the mail server received, as raw bytes
# in order with the whole SMTP dialogue.  Run on demand, not by CI.
#
#   scripts/compare-runs.sh OLD_BINARY NEW_BINARY [COUNT] [--seed N] [--jobs J]
#                           [--only I,J] [--show I] [--keep] [--old-lib P] [--new-lib P]
#
#   scripts/compare-runs.sh /tmp/halvex-base/build/app/halvex build-cmp/app/halvex
#
# COUNT scenarios (300 by default; 2 or 3 runs each for most) with the seed
# 1 unless --seed (or COMPARE_SEED) says otherwise, on 2 workers (--jobs,
# COMPARE_JOBS).  Each binary's drawing library is taken from its build
# (BUILD/app/halvex -> BUILD/halvexdl/libhalvexdl.so) unless --old-lib and
# --new-lib name it.  Prints one line per differing scenario (its first
# difference, then up to five more), then the summary ("N scenarios, M runs
# ..., all identical"); exits 1 on any difference, 2 when it cannot compare.
# The runs of a differing scenario stay in /tmp/halvex-compare/diff/N/
# (old/ and new/, run by run, with scenario.txt; --keep keeps every
# scenario's); --only N repeats it and --show N prints it.  The time is
# frozen per run with libfaketime (Debian's faketime); how the runs are made
# repeatable, and the one normalisation (the drawing thread's progress
# lines), is told at the top of scripts/compare_runs.py.
#
# Everything runs inside one private network namespace (cmake/private-
# network.sh), each worker in a namespace of its own below it, so that the
# mail servers on 127.0.0.1:25 are never the machine's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
if [ $# -lt 2 ]; then
  sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
for package in faketime python3-aiosmtpd libsqliteodbc; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "compare-runs: the Debian package $package is missing; scripts/setup.sh installs it" >&2
    exit 2
  fi
done
# Debian's python3, which carries aiosmtpd (another python3 may come first in
# PATH).
exec sh "$root/cmake/private-network.sh" /usr/bin/python3 "$here/compare_runs.py" "$@"
