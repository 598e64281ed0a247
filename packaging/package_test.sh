#!/bin/sh
# The Debian package as cpack -G DEB makes it (packaging/build-deb.sh): its
# name, its files and their modes (nothing outside /usr but the
# configuration in /etc/halvex and the units in /lib/systemd/system), its
# dependencies and conffile, the drawing library that the configuration
# names, its changelog's version, its units (units_test.py), and lintian,
# which must report no error and no warning that is not overridden.
#
#   package_test.sh SOURCE WORK VERSION
#
# WORK keeps the package's build between runs.
set -eu
source=$1
work=$2
version=$3
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

mkdir -p "$work"
if ! sh "$source/packaging/build-deb.sh" "$work/build" >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "FAIL: the package could not be built"
  exit 1
fi
deb=$(tail -n 1 "$work/build.log")
name=halvex_${version}_$(dpkg --print-architecture).deb
[ "$(basename "$deb")" = "$name" ] || fail "the package is $(basename "$deb"), not $name"

echo "--- dpkg-deb -c $name"
dpkg-deb -c "$deb" | tee "$work/contents"
entry() {  # MODE PATH: the package holds PATH with MODE, owned by root
  grep -Eq "^$1 root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./$2\$" "$work/contents" || fail "no $1 $2 in the package"
}
entry -rwxr-xr-x usr/bin/halvex
entry -rw-r--r-- usr/lib/halvex/libhalvexdl.so
entry -rwxr-xr-x usr/libexec/halvex/prepare-ini
entry -rw-r----- etc/halvex/halvex.ini
entry -rw-r--r-- lib/systemd/system/halvex.service
entry -rw-r--r-- lib/systemd/system/halvex.timer
entry -rw-r--r-- usr/share/man/man1/halvex.1.gz
entry -rw-r--r-- usr/share/man/ru/man1/halvex.1.gz
entry -rw-r--r-- usr/share/doc/halvex/copyright
entry -rw-r--r-- usr/share/doc/halvex/changelog.gz
entry -rw-r--r-- usr/share/doc/halvex/examples/halvex.ini.example
entry -rw-r--r-- usr/share/doc/halvex/examples/halvex-alerts.rules.yml
if awk '{ print $6 }' "$work/contents" | grep -Ev '^\./(usr/|etc/$|etc/halvex/|lib/$|lib/systemd/$|lib/systemd/system/)' |
    grep -v '^\./$'; then
  fail "files outside /usr, /etc/halvex and /lib/systemd/system"
fi
if grep -q ' \./usr/local/' "$work/contents"; then
  fail "files under /usr/local"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "--- Depends: $depends"
for package in adduser libqt6sql6-odbc libqt6core6 libodbc2; do
  case ", $depends," in
    *", $package "* | *", $package,"*) ;;
    *) fail "the package does not depend on $package" ;;
  esac
done
rm -rf "$work/control" "$work/root"
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/halvex/halvex.ini ] || fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
  sh -n "$work/control/$script" || fail "$script is no shell script"
done

dpkg-deb -x "$deb" "$work/root"
stlib=$(sed -n 's/^STLIB=//p' "$work/root/etc/halvex/halvex.ini")
[ -f "$work/root$stlib" ] || fail "STLIB=$stlib names no file of the package"
cmp -s "$work/root/etc/halvex/halvex.ini" "$work/root/usr/share/doc/halvex/examples/halvex.ini.example" ||
  fail "the configuration differs from the example"
top=$(gzip -dc "$work/root/usr/share/doc/halvex/changelog.gz" | head -n 1)
case "$top" in
  "halvex ($version) "*) ;;
  *) fail "the changelog's last entry is not for $version: $top" ;;
esac

python3 "$source/packaging/units_test.py" --root "$work/root" /lib/systemd/system /usr/share/man || {
  [ $? -eq 77 ] || fail "the units"
}

echo "--- lintian $name"
lintian=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1 || lintian=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ "$lintian" -eq 0 ] || fail "lintian reports errors or warnings"

exit "$status"
