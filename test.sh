#!/bin/sh
# Installs what is missing, builds Halvex twice (plain, and with Address-
# and UndefinedBehaviorSanitizer) and runs every test of both builds with
# CTest, then a short pass of the fuzz targets (scripts/fuzz.sh).  Each stage
# has a heading; the CTest summaries and the output of failing tests are on
# the console, details in build/Testing, build-asan/Testing and
# build-fuzz/Testing.  The last lines count the tests of every stage and of
# all of them: "N passed, M failed"; a build that fails is named there as a
# stage without a summary.  Exits non-zero when a build or a test failed, or
# a stage ran no tests.
set -eu
cd "$(dirname "$0")"

heading() { printf '\n==== %s ====\n\n' "$*"; }

sh scripts/setup.sh
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf -- "$logs"' EXIT

# Runs a command that ends in CTest, its output on the console and kept in
# $logs/NAME for the count; its exit code goes to $logs/NAME.status.
stage() {
  name=$1
  shift
  {
    code=0
    "$@" 2>&1 || code=$?
    echo "$code" > "$logs/$name.status"
  } | tee "$logs/$name"
  [ "$(cat "$logs/$name.status")" -eq 0 ] || status=1
}

# "PASSED FAILED SKIPPED" from CTest's summary in $logs/NAME ("97% tests
# passed, 3 tests failed out of 95", where the skipped tests count as
# passed, then the list of those that did not run); nothing when there is
# no summary.
counts() {
  summary=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$logs/$1" | tail -n 1)
  [ -n "$summary" ] || return 0
  skipped=$(grep -c '^[[:space:]]*[0-9][0-9]* - .* (Skipped)$' "$logs/$1" || true)
  # shellcheck disable=SC2086
  set -- $summary
  echo "$(($2 - $1 - skipped)) $1 $skipped"
}

status=0

# Configures and builds one build, then runs its tests; a build that fails
# runs no tests, so that its stage has no summary and the next stage still
# runs.
# shellcheck disable=SC2317 # called through stage
build_and_test() {
  dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs" &&
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

heading "Plain build (build/): building, then every test"
stage plain build_and_test build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

heading "Sanitizer build (build-asan/): building, then every test"
# The second build uses CMake's default generator, so that a build without
# Ninja keeps working.
# Its tests stop at the first fault a sanitizer finds.  (The stage runs in a
# subshell, so the settings reach no other stage.)
# shellcheck disable=SC2317 # called through stage
sanitized() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=ON
}
stage sanitizer sanitized

heading "Fuzz (build-fuzz/): a short pass of every fuzz target (clang, libFuzzer)"
stage fuzz sh scripts/fuzz.sh short

heading "Tests of all stages"
passed=0
failed=0
skipped=0
missing=""
for name in plain sanitizer fuzz; do
  case $name in
    plain) label="plain build" ;;
    sanitizer) label="sanitizer build" ;;
    fuzz) label="fuzz" ;;
  esac
  found=$(counts "$name")
  if [ -z "$found" ]; then
    printf '%-16s %s\n' "$label:" "no test summary: the stage failed before its tests ran"
    missing="$missing $name"
    # A stage that ran no tests (CTest found none) passes nothing.
    status=1
    continue
  fi
  # shellcheck disable=SC2086
  set -- $found
  passed=$((passed + $1))
  failed=$((failed + $2))
  skipped=$((skipped + $3))
  if [ "$3" -gt 0 ]; then extra=" ($3 skipped)"; else extra=""; fi
  printf '%-16s %s\n' "$label:" "$1 passed, $2 failed$extra"
done
echo
total="$passed passed, $failed failed"
[ "$skipped" -eq 0 ] || total="$total ($skipped skipped)"
[ -z "$missing" ] || total="$total; without a summary:$missing"
echo "$total"
exit "$status"
