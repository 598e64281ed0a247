#!/bin/sh
# Builds the Debian package of Halvex, halvex_<version>_<arch>.deb:
#
#   packaging/build-deb.sh [BUILD-DIR]        (default: build-deb)
#
# configures BUILD-DIR for the prefix /usr with Debian's build flags
# (dpkg-buildflags: optimisation and all the hardening), builds only what the package
# holds (not the tests), and runs cpack -G DEB, which strips the binaries
# and takes the dependencies from dpkg-shlibdeps.  The last line printed is
# the path of the package.  Needs the packages of scripts/setup.sh.
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source/build-deb}

generator=""
if command -v ninja >/dev/null 2>&1; then
  generator="-G Ninja"
fi
# All of Debian's hardening, bindnow too: the program talks to the network.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# shellcheck disable=SC2086
cmake -S "$source" -B "$build" $generator \
  -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DHALVEX_SANITIZE=OFF >/dev/null
cmake --build "$build" --target halvex_dist -j "$(nproc)"
rm -f "$build"/halvex_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/halvex_*.deb
