#!/bin/sh
# SMTP client benchmark: 1,000 messages through one SmtpClient and the same
# 1,000 through Python's smtplib (the peer), to one aiosmtpd on 127.0.0.1:25
# inside a private network namespace, three rounds each, taken in turn.
# Usage: bench/smtp_bench.sh [build directory] [messages]
# Prints every round, the medians and the ratio (target: halvex/smtplib <= 1).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
count=${2:-1000}

if [ "${SMTP_BENCH_INSIDE:-}" != 1 ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target smtp_bench >/dev/null
  SMTP_BENCH_INSIDE=1 exec unshare -rn sh "$here/smtp_bench.sh" "$build" "$count"
fi

ip link set lo up
work=$(mktemp -d)
/usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:25 -c aiosmtpd.handlers.Sink &
server=$!
trap 'kill $server; rm -rf "$work"' EXIT
until /usr/bin/python3 -c 'import socket; socket.create_connection(("127.0.0.1", 25), 1).close()' 2>/dev/null; do
  sleep 0.1
done

for round in 1 2 3; do
  "$build/bench/smtp_bench" "$count" | tee -a "$work/times.txt"
  /usr/bin/python3 "$here/smtp_peer.py" "$count" | tee -a "$work/times.txt"
done

awk '{ t[$1, ++n[$1]] = $3 }
  function median(tool,   a, b, c) {
    a = t[tool, 1]; b = t[tool, 2]; c = t[tool, 3]
    if ((a - b) * (c - a) >= 0) return a
    if ((b - a) * (c - b) >= 0) return b
    return c
  }
  END {
    h = median("halvex"); p = median("smtplib")
    printf "median: halvex %.3f s, smtplib %.3f s; halvex/smtplib %.3f (smtplib %.2f times slower)\n", h, p, h / p, p / h
  }' "$work/times.txt"
