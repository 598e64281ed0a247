#!/bin/sh
# The long crash test: builds the program and the crash test (RelWithDebInfo,
# into build-crash-long) and kills the real binary 1000 times at random
# moments of its runs, unless a count is given, in a private network
# namespace with its real SMTP server; then prints the figures: kills, how
# many hit before, during and after the ini's save, whether the ini was the
# old or a new one afterwards, the files the kills left beside the ini, and
# the time taken.  A failing sequence is replayed by giving its seed.
#   scripts/crash.sh [kills [seed]]
set -eu
cd "$(dirname "$0")/.."
kills=${1:-1000}
seed=${2:-20240917}

sh scripts/setup.sh
cmake -S . -B build-crash-long -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-crash-long -j 8 --target halvex crash_e2e_test

output=build-crash-long/crash-output.txt
status=0
started=$(date +%s)
# A thousand kills take longer than QtTest lets one test function run.
HALVEX_CRASH_KILLS=$kills HALVEX_CRASH_SEED=$seed QTEST_FUNCTION_TIMEOUT=14400000 TZ=UTC QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
  sh cmake/private-network.sh build-crash-long/e2e/crash_e2e_test >"$output" 2>&1 || status=$?
ended=$(date +%s)
sed -n 's/^QINFO  *: CrashE2eTest::killedRunsLeaveWholeState() //p' "$output"
grep -E -A1 '^FAIL' "$output" || true
echo "crash: $((ended - started)) s in all"
if [ "$status" -ne 0 ]; then
  echo "crash test FAILED (exit $status); the whole output is in $output" >&2
fi
exit "$status"
