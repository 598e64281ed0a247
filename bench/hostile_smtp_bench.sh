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
build=${1:-$here/../build-bench}
[ $# -gt 0 ] && shift

[ -f "$build/CMakeCache.txt" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target halvex hostile_smtp_bench >/dev/null
exec sh "$here/../cmake/private-network.sh" "$build/bench/hostile_smtp_bench" "$@"
