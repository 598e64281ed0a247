#!/bin/sh
# cmake --install of this build, into a staging directory (DESTDIR): every
# expected file arrives, nothing lands outside the prefix (for the prefix
# /usr: but the configuration in /etc/halvex and the units in
# /lib/systemd/system), man finds both manual pages, a second install keeps
# an edited configuration, and an install under another prefix is refused.
#
#   install_test.sh BUILD PREFIX MANDIR CONFIG FILE...
#
# MANDIR is the manual's directory, CONFIG the installed configuration,
# FILE... the other files that must be installed, all as absolute paths.
set -eu
build=$1
prefix=$2
mandir=$3
config=$4
shift 4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

if ! DESTDIR="$root" cmake --install "$build" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi

for file in "$config" "$@"; do
  [ -n "$file" ] || continue  # the drawing library, where the build has none
  [ -f "$root$file" ] || fail "$file was not installed"
done
[ -x "$root$prefix/bin/halvex" ] || fail "the program is not executable"

find "$root" ! -type d | while read -r file; do
  path=${file#"$root"}
  case "$path" in
    "$prefix"/*) ;;
    /etc/halvex/* | /lib/systemd/system/*) [ "$prefix" = /usr ] || echo "outside the prefix: $path" ;;
    *) echo "outside the prefix: $path" ;;
  esac
done >"$work/outside"
if [ -s "$work/outside" ]; then
  cat "$work/outside"
  fail "files outside $prefix"
fi

# The configuration holds the database password.
mode=$(stat -c %a "$root$config")
[ "$mode" = 640 ] || fail "the configuration has the mode $mode, not 640"

# man finds the pages under the installed manual directory, in both
# languages (-L ru: what a Russian locale chooses).
english=$(LC_ALL=C.UTF-8 MANPATH="$root$mandir" man -w halvex 2>&1) || fail "man finds no English page: $english"
russian=$(LC_ALL=C.UTF-8 MANPATH="$root$mandir" man -L ru -w halvex 2>&1) || fail "man -L ru finds no page: $russian"
[ "$english" = "$root$mandir/man1/halvex.1.gz" ] || fail "man halvex shows $english"
[ "$russian" = "$root$mandir/ru/man1/halvex.1.gz" ] || fail "man -L ru halvex shows $russian"
if ! LC_ALL=C.UTF-8 MANWIDTH=80 MANPATH="$root$mandir" man -L ru halvex 2>/dev/null | grep -q '^НАЗВАНИЕ'; then
  fail "man -L ru halvex does not show the Russian page"
fi

# A second install keeps the administrator's configuration.
echo "; edited by the administrator" >>"$root$config"
DESTDIR="$root" cmake --install "$build" >/dev/null 2>&1 || fail "the second install failed"
grep -q '^; edited by the administrator$' "$root$config" || fail "the second install replaced the configuration"

# The paths inside the installed files are the configured prefix's.
if output=$(DESTDIR="$work/elsewhere" cmake --install "$build" --prefix /opt/elsewhere 2>&1); then
  fail "an install under another prefix than $prefix went through"
fi
case "$output" in
  *"configured for the prefix $prefix"*) ;;
  *) fail "no reason given for refusing the other prefix: $output" ;;
esac

exit "$status"
