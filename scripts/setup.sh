#!/bin/sh
# Installs the Debian packages Halvex needs to build, run and be tested,
# only those that are missing.  Everything comes from Debian's archive.
set -eu

packages="
  cmake ninja-build g++
  clang libclang-rt-dev
  qt6-base-dev qt6-5compat-dev libqt6sql6-odbc
  unixodbc unixodbc-dev libsqliteodbc sqlite3
  python3 python3-aiosmtpd python3-pyodbc
  iproute2 util-linux acl
  mariadb-server mariadb-client odbc-mariadb
  postgresql postgresql-client odbc-postgresql
  man-db groff lintian dpkg-dev
  prometheus chromium fonts-dejavu-core python3-pil time
  faketime
"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # The tests start their own database servers in private directories; the
  # packages' system services are not wanted, so none is started while they
  # are installed (the usual policy-rc.d, only where the machine has none).
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
  fi
  # shellcheck disable=SC2086
  status=0
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing || status=$?
  [ -z "$policy" ] || $sudo rm -f "$policy"
  exit "$status"
fi
