#!/bin/sh
# A private MariaDB server for the tests, in a directory the caller gives:
#   mariadb-server.sh start DIR | stop DIR | kill DIR
# "start" creates the data on first use (database "nelta", login "nelta"
# with a fresh random password, which may make further logins), serves it on 127.0.0.1 at a free port and on
# DIR/mariadb.sock, and prints host, port, socket, database, user, password
# and pidfile as key=value lines.  A watchdog stops the server once the
# process that started it has gone.  See dbserver-common.sh.
set -eu
. "$(dirname "$0")/dbserver-common.sh"

server_user=mysql
server_comm=mariadbd
stop_signals="TERM KILL"
kill_signal=KILL

initialise_server() {
  socket=$dir/mariadb.sock
  [ -d "$dir/data" ] && return 0
  command -v mariadbd >/dev/null || die "mariadbd is not installed"
  random_password >"$dir/password"
  chmod 600 "$dir/password"
  as_server mariadb-install-db --no-defaults --datadir="$dir/data" \
    --auth-root-authentication-method=normal --skip-test-db --innodb-log-file-size=8M \
    >"$dir/install.log" 2>&1 || { tail -n 20 "$dir/install.log" >&2; die "mariadb-install-db failed"; }
  # Runs at every start, before the server takes connections.  The
  # administrator keeps only root@localhost, which (names unresolved) only
  # the socket in the closed directory reaches.
  cat >"$dir/init.sql" <<EOF
DROP USER IF EXISTS 'root'@'127.0.0.1', 'root'@'::1';
CREATE DATABASE IF NOT EXISTS $server_database;
CREATE USER IF NOT EXISTS '$server_login'@'%' IDENTIFIED BY '$(cat "$dir/password")';
GRANT ALL ON $server_database.* TO '$server_login'@'%' WITH GRANT OPTION;
GRANT CREATE USER ON *.* TO '$server_login'@'%';
EOF
  [ "$(id -u)" -ne 0 ] || chown "$server_user:" "$dir/init.sql"
  chmod 600 "$dir/init.sql"
}

launch_server() {
  # The character set is the one Debian's own configuration gives a server.
  exec_server mariadbd --no-defaults --datadir="$dir/data" \
    --socket="$socket" --port="$port" --bind-address="$server_host" \
    --skip-name-resolve --init-file="$dir/init.sql" \
    --pid-file="$dir/data/mariadbd.pid" --log-error="$dir/server.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=16M --innodb-log-file-size=8M --skip-log-bin
}

# Ready once the login works over TCP, as a client will use it.
await_server() {
  tries=200
  while [ "$tries" -gt 0 ]; do
    alive "$(server_pid)" || return 1
    if MYSQL_PWD=$(cat "$dir/password") mariadb --no-defaults --protocol=TCP \
         -h "$server_host" -P "$port" -u "$server_login" "$server_database" \
         -e 'SELECT 1' >/dev/null 2>&1; then
      return 0
    fi
    tries=$((tries - 1))
    sleep 0.1
  done
  return 1
}

dispatch "$@"
