#!/bin/sh
# The long soak: builds the program and the soak test (RelWithDebInfo, into
# build-soak-long) and runs the test's scheduled runs of the real binary,
# 1000 unless a count is given, in a private network namespace with its real
# SMTP server, then prints the figures: runs, transitions, mails, the ini's
# size over time, the log's largest size against its limit and the run time
# of the first and last tenth of the runs.
#   scripts/soak.sh [runs [seed]]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-1000}
seed=${2:-1917}

sh scripts/setup.sh
cmake -S . -B build-soak-long -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-soak-long -j 8 --target halvex soak_e2e_test

output=build-soak-long/soak-output.txt
status=0
HALVEX_SOAK_RUNS=$runs HALVEX_SOAK_SEED=$seed \
  sh cmake/private-network.sh build-soak-long/e2e/soak_e2e_test -maxwarnings 0 >"$output" 2>&1 || status=$?
grep -E '^(FAIL|PASS)' "$output" || true
sed -n 's/^QINFO  *: SoakE2eTest::scheduledRuns() //p' "$output"
if [ "$status" -ne 0 ]; then
  echo "soak FAILED (exit $status); the whole output is in $output" >&2
fi
exit "$status"
