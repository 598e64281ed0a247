#!/bin/sh
# Runs a command with name resolution of the mail tests' own: a name server
# that never answers and a hosts file that knows smtp.nelta.test.  Meant to
# run inside the private network namespace of cmake/private-network.sh; in a
# mount namespace of its own (mounts stay private to it), /etc/resolv.conf
# names 127.0.0.1, where the test itself keeps UDP port 53 open and silent.
dir=$(mktemp -d) || exit 1
printf 'nameserver 127.0.0.1\noptions timeout:20 attempts:1\n' >"$dir/resolv.conf"
printf '127.0.0.1 localhost\n127.0.0.1 smtp.nelta.test\n' >"$dir/hosts"
unshare -m sh -c 'mount --bind "$0/resolv.conf" /etc/resolv.conf && mount --bind "$0/hosts" /etc/hosts \
  && HALVEX_SILENT_RESOLVER=1 exec "$@"' "$dir" "$@"
status=$?
rm -r "$dir"
exit $status
