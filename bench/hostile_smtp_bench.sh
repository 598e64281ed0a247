#!/bin/sh
# Hostile mail servers benchmark: whole runs of halvex whose two warnings go
# to a scripted peer on 127.0.0.1:25 inside a private network namespace, one
# run per peer (noise, floods, endless and huge lines, hang-ups, a silent
# server, an endless trickle); wall time and peak resident memory of each
# run beside a well-behaved server.  The silent and trickling peers are held
# off only by the client's own 60 s timeout per reply (greeting and QUIT; EHLO,
# HELO and QUIT), so the whole takes about five minutes; name peers to run
# only those.
# Usage: bench/hostile_smtp_bench.sh [build directory] [peer name ...]
# Targets: every run ends with exit code 0 and " FAILED!"; peak memory within
# 2 MiB of the baseline; the silent and trickling peers end within three
# client timeouts (180 s).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build-bench}
[ $# -gt 0 ] && shift

if [ "${HALVEX_BENCH_PRIVATE_NETWORK:-}" != 1 ]; then
  bench_build "$build" halvex hostile_smtp_bench
  bench_private_network "$build" "$@"
fi

# A Nelta database with two channels absent for two hours and one with data.
bench_work hostile_smtp_bench
now=$(date -u +%s)
sqlite3 -bail "$work/nelta.db" <<SQL
$(bench_nelta_tables)
INSERT INTO SITECHAN VALUES ('KIV','BHZ',NULL),('OBN','BHZ',NULL),('ZAK','BHZ',NULL);
INSERT INTO FILELIST VALUES ('KIV','BHZ',NULL,$((now - 660)),$((now - 60)),600),('OBN','BHZ',NULL,$((now - 7800)),$((now - 7200)),600);
SQL
bench_sqlite_source nelta "$work/nelta.db" StepAPI=1
"$build/bench/hostile_smtp_bench" "$work" "$@"
