# Shared part of mariadb-server.sh and postgres-server.sh: the directory and
# account checks, the free loopback port, stopping by pid file and the
# watchdog.  Sourced, never run.  The sourcing script sets server_user (the
# account the server runs as when we are root), server_comm (the server's
# process name), stop_signals, kill_signal and socket, and defines
# initialise_server, launch_server (which ends in exec_server) and
# await_server.
#
# Files in the server directory: server.pid (the server's process id, written
# here), watchdog.pid, port, password, server.log.

lifetime=3600            # no server of a test lives longer than this (s)
stop_grace=10            # seconds per signal before the next, harder one
server_host=127.0.0.1
server_database=nelta
server_login=nelta

die() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Runs a command as the server's account when we are root (the servers refuse
# to run as root), as ourselves otherwise.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$server_user" --regid="$server_user" --clear-groups -- "$@"
  else
    "$@"
  fi
}

# Replaces the (background) shell by the server, in a session of its own so
# that no signal meant for the caller's process group reaches it.
exec_server() {
  if [ "$(id -u)" -eq 0 ]; then
    exec setsid setpriv --reuid="$server_user" --regid="$server_user" --clear-groups -- "$@"
  fi
  exec setsid "$@"
}

# True while process $1 exists and is not a zombie (nothing may reap the
# detached servers, so a zombie counts as gone).  With $2, the process must
# also be named $2 (or be the shell or one of the launchers that exec it), so
# that a stale pid file hardly ever names some other process.
alive() {
  [ -n "$1" ] && [ -r "/proc/$1/stat" ] || return 1
  if [ -n "${2:-}" ]; then
    case $(cat "/proc/$1/comm" 2>/dev/null || true) in
      "$2" | sh | setsid | setpriv) ;;
      *) return 1 ;;
    esac
  fi
  state=$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}

# Waits up to $2 seconds for process $1 ($3 its name) to end.
await_end() {
  tries=$(($2 * 10))
  while alive "$1" "$3"; do
    [ "$tries" -gt 0 ] || return 1
    tries=$((tries - 1))
    sleep 0.1
  done
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

random_password() {
  od -An -N12 -tx1 /dev/urandom | tr -d ' \n'
}

# Makes $dir absolute and usable by the server's account.
prepare_dir() {
  [ -d "$1" ] || die "no such directory: $1"
  dir=$(cd "$1" && pwd)
  # A Unix socket path must fit in 108 bytes.
  [ "${#dir}" -le 80 ] || die "directory path too long for a socket: $dir"
  if [ "$(id -u)" -eq 0 ]; then
    id "$server_user" >/dev/null 2>&1 || die "no account $server_user to run the server as"
    chown "$server_user:" "$dir"
    chmod 700 "$dir"
  fi
  as_server test -w "$dir" -a -x "$dir" || die "$server_user cannot use $dir (is a parent directory closed to it?)"
}

server_pid() {
  cat "$dir/server.pid" 2>/dev/null || true
}

# Sends the signals $2... one after another, each given stop_grace seconds,
# until the server has ended.  $1 is the name the process must have, or empty
# for the process just launched, which may not have become the server yet.
signal_server() {
  name=$1
  shift
  pid=$(server_pid)
  for signal in "$@"; do
    alive "$pid" "$name" || break
    kill -s "$signal" "$pid" 2>/dev/null || true
    await_end "$pid" "$stop_grace" "$name" && break
  done
  if alive "$pid" "$name"; then
    echo "$(basename "$0"): server $pid did not end" >&2
    return 1
  fi
  rm -f "$dir/server.pid"
}

stop_watchdog() {
  watchdog=$(cat "$dir/watchdog.pid" 2>/dev/null || true)
  if alive "$watchdog"; then
    kill "$watchdog" 2>/dev/null || true
  fi
  rm -f "$dir/watchdog.pid"
}

# The watchdog: stops the server when its owner (the process that started it)
# has gone, and then removes its data, or when it has lived for $lifetime
# seconds; ends by itself when the server has gone.
watch_server() {
  echo $$ >"$dir/watchdog.pid"
  owner=$1
  pid=$(server_pid)
  waited=0
  while alive "$pid" "$server_comm"; do
    if ! alive "$owner"; then
      # Nobody will use the data again: its space goes back at once.
      echo "owner $owner gone: stopping server $pid"
      signal_server "$server_comm" $stop_signals && rm -rf "$dir/data"
      break
    fi
    if [ "$waited" -ge "$lifetime" ]; then
      echo "lifetime over: stopping server $pid"
      signal_server "$server_comm" $stop_signals
      break
    fi
    sleep 1
    waited=$((waited + 1))
  done
  [ "$(cat "$dir/watchdog.pid" 2>/dev/null || true)" != $$ ] || rm -f "$dir/watchdog.pid"
}

# Starts the server on a free port (the stored one when the directory has
# been used before), retrying with another port when the chosen one was
# taken in the meantime.
start_server() {
  alive "$(server_pid)" "$server_comm" && die "a server already runs in $dir"
  attempts=3
  while :; do
    port=$(cat "$dir/port" 2>/dev/null || true)
    [ -n "$port" ] || { port=$(free_port) && echo "$port" >"$dir/port"; } || die "no free port"
    : >"$dir/server.log"
    [ "$(id -u)" -ne 0 ] || chown "$server_user:" "$dir/server.log"
    # The server's output goes to the log file, so that it holds none of the
    # caller's pipes open.
    launch_server </dev/null >>"$dir/server.log" 2>&1 &
    echo $! >"$dir/server.pid"
    # Watched from the start, so that not even a caller that dies while the
    # server starts leaves it behind.
    setsid sh "$script" watch "$dir" "$PPID" </dev/null >>"$dir/watchdog.log" 2>&1 &
    if await_server; then
      break
    fi
    signal_server "" $kill_signal KILL >/dev/null 2>&1 || true
    attempts=$((attempts - 1))
    if [ "$attempts" -gt 0 ] && grep -q 'in use' "$dir/server.log"; then
      rm -f "$dir/port"
      continue
    fi
    tail -n 20 "$dir/server.log" >&2
    die "the server did not start"
  done
  cat <<EOF
host=$server_host
port=$port
socket=$socket
database=$server_database
user=$server_login
password=$(cat "$dir/password")
pidfile=$dir/server.pid
EOF
}

# The command line shared by both scripts:
#   start DIR   starts a server in DIR (creating its data on first use) and
#               prints what a client needs, one key=value a line;
#   stop DIR    shuts it down cleanly;
#   kill DIR    ends it at once, without a clean shutdown.
# The process that runs "start" owns the server: once it has gone the
# watchdog stops the server.
dispatch() {
  script=$0
  command=${1:-}
  [ $# -ge 2 ] || die "usage: $script start|stop|kill DIR"
  case $command in
    start)
      prepare_dir "$2"
      initialise_server
      start_server
      ;;
    stop)
      dir=$(cd "$2" && pwd) || exit 1
      stop_watchdog
      signal_server "$server_comm" $stop_signals
      ;;
    kill)
      dir=$(cd "$2" && pwd) || exit 1
      stop_watchdog
      signal_server "$server_comm" $kill_signal KILL
      ;;
    watch)
      dir=$2
      watch_server "$3"
      ;;
    *)
      die "unknown command $command"
      ;;
  esac
}
