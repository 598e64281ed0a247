#!/bin/sh
# Runs a command in a private network namespace with only loopback up, so
# tests can bind port 25 without touching the machine's own.  Root makes the
# namespace directly (a user namespace is refused inside a chroot); anyone
# else maps themselves to root in a user namespace first.
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
