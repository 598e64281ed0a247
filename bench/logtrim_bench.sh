#!/bin/sh
# Log trimming benchmark: a 1 GiB single log cut to 3 MiB, with
# `tail -c 3145728 big.log > tail.log` on the same file as the peer.
# Usage: bench/logtrim_bench.sh [build directory] [work directory] [rounds]
# The work directory needs 1 GiB free (one file at a time, deleted after
# each round); it should be on a disk, as a log is, not in memory.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target logtrim_bench >/dev/null
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/logtrim_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/logtrim_bench" "$work" "${3:-5}"
