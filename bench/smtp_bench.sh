#!/bin/sh
# SMTP client benchmark: 1,000 messages through one SmtpClient and the same
# 1,000 through Python's smtplib (the peer), to one aiosmtpd on 127.0.0.1:25
# (the test support's mail sink, keeping nothing) inside a private network
# namespace, three rounds each, taken in turn.
# Usage: bench/smtp_bench.sh [build directory] [messages]
# Prints every round, the medians and the ratio (target: halvex/smtplib <= 1).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
count=${2:-1000}

if [ "${HALVEX_BENCH_PRIVATE_NETWORK:-}" != 1 ]; then
  bench_build "$build" smtp_bench
  bench_private_network "$build" "$count"
fi

bench_work smtp_bench
bench_mail_server

for round in 1 2 3; do
  "$build/bench/smtp_bench" "$count" | tee -a "$work/times.txt"
  "$python" "$here/smtp_peer.py" "$count" | tee -a "$work/times.txt"
done

h=$(awk '$1 == "halvex" { print $3 }' "$work/times.txt" | median)
p=$(awk '$1 == "smtplib" { print $3 }' "$work/times.txt" | median)
awk -v h="$h" -v p="$p" 'BEGIN {
  printf "median: halvex %.3f s, smtplib %.3f s; halvex/smtplib %.3f (smtplib %.2f times slower)\n", h, p, h / p, p / h
}'
