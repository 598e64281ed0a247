# What the benchmark scripts share, sourced by each after it has set here
# (the bench directory): the build, the work directory, the SQLite data
# sources, the timing and the medians, the private network namespace and the
# mail server.  Whatever a helper starts or makes is gone when the script
# ends.

python=/usr/bin/python3  # Debian's, which carries aiosmtpd and pyodbc

# bench_build DIR TARGET...: configures a RelWithDebInfo build in DIR when it
# has none, builds only the targets and sets build to DIR's absolute path.
bench_build() {
  build=$1
  shift
  mkdir -p "$build"
  build=$(cd "$build" && pwd)
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

# bench_work NAME [BASE]: a fresh directory NAME.XXXXXX in BASE (by default
# TMPDIR or /tmp) as work.
bench_work() {
  base=${2:-${TMPDIR:-/tmp}}
  mkdir -p "$base"
  work=$(mktemp -d "$base/$1.XXXXXX")
  work=$(cd "$work" && pwd)
}

# bench_sqlite_source NAME DATABASE [LINE...]: the data source NAME on an
# SQLite database through the SQLite3 ODBC driver, in odbc.ini and
# odbcinst.ini of the work directory, where unixODBC is sent to look; each
# LINE goes into the source's section.
bench_sqlite_source() {
  source_name=$1
  database=$2
  shift 2
  [ -f "$work/odbcinst.ini" ] ||
    printf '[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n' >"$work/odbcinst.ini"
  printf '[%s]\nDriver=SQLite3\nDatabase=%s\n' "$source_name" "$database" >>"$work/odbc.ini"
  for line in "$@"; do
    printf '%s\n' "$line" >>"$work/odbc.ini"
  done
  export ODBCSYSINI="$work" ODBCINI="$work/odbc.ini"
}

# bench_nelta_tables: the statements that make SITECHAN and FILELIST afresh
# and their index, for sqlite3 (bench/benchlib.py holds them).
bench_nelta_tables() {
  "$python" "$here/benchlib.py" tables
}

# bench_wall COMMAND...: prints the wall seconds of one run of the command,
# to the millisecond, its output discarded; fails when the command does.
bench_wall() {
  "$python" "$here/benchlib.py" wall "$@"
}

# bench_time FILE COMMAND...: runs the command under GNU time, which writes
# "<wall seconds> <peak resident KiB>" into FILE.
bench_time() {
  time_file=$1
  shift
  /usr/bin/time -f '%e %M' -o "$time_file" "$@"
}

# median: the median of the first column of the lines read (of an even
# count, the lower of the two in the middle).
median() {
  sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# bench_private_network ARG...: runs the script again with these arguments
# in a private network namespace with only loopback up
# (cmake/private-network.sh), unless it runs in one already; a server there
# may bind port 25 without touching the machine's own.
bench_private_network() {
  [ "${HALVEX_BENCH_PRIVATE_NETWORK:-}" = 1 ] && return 0
  HALVEX_BENCH_PRIVATE_NETWORK=1 exec sh "$here/../cmake/private-network.sh" sh "$0" "$@"
}

# bench_mail_server: the test support's mail sink (testing/mailsink.py) on
# 127.0.0.1:25, taking every message and keeping nothing, until the script
# ends; returns once it listens.  Only inside the private network namespace.
bench_mail_server() {
  mkfifo "$work/mailsink.in"
  "$python" "$here/../testing/mailsink.py" "$work" 127.0.0.1 --discard <"$work/mailsink.in" >"$work/mailsink.out" &
  mail_server=$!
  exec 9>"$work/mailsink.in"  # its standard input, open until the end
  until grep -q '^ready$' "$work/mailsink.out"; do
    kill -0 "$mail_server" 2>/dev/null || { echo "the mail server did not start" >&2; exit 1; }
    sleep 0.1
  done
}

bench_end() {
  if [ -n "${mail_server:-}" ]; then
    exec 9>&-
    wait "$mail_server" || true
  fi
  [ -z "${work:-}" ] || rm -rf "$work"
}
trap bench_end EXIT
