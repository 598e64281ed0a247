#!/bin/sh
# Installs the Debian packages Halvex needs to build, run and be tested,
# only those that are missing.  Everything comes from Debian's archive.
set -eu

packages="
  cmake ninja-build g++
  qt6-base-dev qt6-5compat-dev libqt6sql6-odbc
  unixodbc unixodbc-dev libsqliteodbc sqlite3
  python3 python3-aiosmtpd
  iproute2 util-linux
  mariadb-server mariadb-client odbc-mariadb
  postgresql postgresql-client odbc-postgresql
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
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
