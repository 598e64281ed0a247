#!/bin/sh
# Log trimming benchmark: a 1 GiB single log cut to 3 MiB, with
# `tail -c 3145728 big.log > tail.log` on the same file as the peer.
# Usage: bench/logtrim_bench.sh [build directory] [work directory] [rounds]
# The work directory needs 1 GiB free (one file at a time, deleted after
# each round); it should be on a disk, as a log is, not in memory.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build-bench}" logtrim_bench
bench_work logtrim_bench "${2:-}"
"$build/bench/logtrim_bench" "$work" "${3:-5}"
