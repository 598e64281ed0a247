#!/bin/sh
# A private PostgreSQL server for the tests, in a directory the caller gives:
#   postgres-server.sh start DIR | stop DIR | kill DIR
# "start" creates the data on first use (database "nelta" owned by the login
# "halvex" with a fresh random password), serves it on 127.0.0.1 at a free
# port and on a socket in DIR, and prints host, port, socket, database, user,
# password and pidfile as key=value lines.  A watchdog stops the server once
# the process that started it has gone.  See dbserver-common.sh.
set -eu
. "$(dirname "$0")/dbserver-common.sh"

server_user=postgres
server_comm=postgres
# Fast shutdown (SIGINT) ends the sessions at once, where SIGTERM would wait
# for them; immediate shutdown (SIGQUIT) drops them as a crash would but still
# frees the server's shared memory, which SIGKILL would leave behind.
stop_signals="INT QUIT KILL"
kill_signal=QUIT

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
admin=postgres

initialise_server() {
  [ -x "$bin/postgres" ] || die "PostgreSQL is not installed"
  [ -d "$dir/data" ] && return 0
  random_password >"$dir/password"
  chmod 600 "$dir/password"
  # Only the server's own account reaches the socket in DIR, so it may log in
  # as the administrator unchecked; every login over TCP needs its password.
  as_server "$bin/initdb" -D "$dir/data" -U "$admin" -E UTF8 --locale=C \
    --auth-local=trust --auth-host=scram-sha-256 --no-sync --no-instructions \
    >"$dir/install.log" 2>&1 || { tail -n 20 "$dir/install.log" >&2; die "initdb failed"; }
}

launch_server() {
  exec_server "$bin/postgres" -D "$dir/data" -k "$dir" -p "$port" \
    -c listen_addresses="$server_host" -c fsync=off -c synchronous_commit=off \
    -c full_page_writes=off
}

# Ready once the login works over TCP, as a client will use it; on first use
# the login and its database are made first.
await_server() {
  socket=$dir/.s.PGSQL.$port
  tries=200
  while [ "$tries" -gt 0 ]; do
    alive "$(server_pid)" || return 1
    if as_server "$bin/pg_isready" -q -h "$dir" -p "$port" -U "$admin" -d postgres; then
      break
    fi
    tries=$((tries - 1))
    sleep 0.1
  done
  [ "$tries" -gt 0 ] || return 1
  if ! as_server "$bin/psql" -X -q -h "$dir" -p "$port" -U "$admin" -d postgres -tA \
       -c "SELECT 1 FROM pg_roles WHERE rolname = '$server_login'" | grep -q 1; then
    as_server "$bin/psql" -X -q -h "$dir" -p "$port" -U "$admin" -d postgres -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE $server_login LOGIN CREATEROLE PASSWORD '$(cat "$dir/password")'" \
      -c "CREATE DATABASE $server_database OWNER $server_login" >&2 || return 1
  fi
  PGPASSWORD=$(cat "$dir/password") "$bin/psql" -X -q -h "$server_host" -p "$port" \
    -U "$server_login" -d "$server_database" -c 'SELECT 1' >/dev/null
}

dispatch "$@"
