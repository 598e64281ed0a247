#!/bin/sh
# Settings store benchmark with Python's configparser as the peer, on the
# same generated files.  Usage: bench/qnsettings_bench.sh [build directory]
# Prints the times per size, the growth 100k/10k (target <= 12) and the
# ratio to configparser at 100k keys (target < 1), and the heap per key at
# 100k and 1M keys beside configparser's (target at most 250 B, under half
# of configparser's).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_build "${1:-$here/../build}" qnsettings_bench
bench_work qnsettings_bench

"$build/bench/qnsettings_bench" "$work" | tee "$work/ours.txt"
"$python" "$here/qnsettings_peer.py" "$work" | tee "$work/peer.txt"

# The median each tool printed for a size.
printed_median() { awk -v tool="$1" -v keys="$2" '$1 == tool && $2 == keys { print $(NF - 1) }' "$work/$3"; }
awk -v o10="$(printed_median qnsettings 10000 ours.txt)" -v o100="$(printed_median qnsettings 100000 ours.txt)" \
    -v p100="$(printed_median configparser 100000 peer.txt)" 'BEGIN {
  printf "growth 100k/10k: %.2f (target <= 12)\n", o100 / o10
  printf "qnsettings/configparser at 100k: %.3f (configparser %.1f times slower)\n", o100 / p100, p100 / o100
}'
# The heap per key each tool printed for a size.
printed_heap() { awk -v tool="$1" -v keys="$2" '$1 == tool && $2 == "heap" && $3 == keys { print $5 }' "$work/$3"; }
for keys in 100000 1000000; do
  awk -v o="$(printed_heap qnsettings $keys ours.txt)" -v p="$(printed_heap configparser $keys peer.txt)" -v k=$keys 'BEGIN {
    printf "heap per key at %d: qnsettings %d B, configparser %d B, ratio %.2f (target <= 250 B, < 0.5)\n", k, o, p, o / p
  }'
done
