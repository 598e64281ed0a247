#!/bin/sh
# Installs what is missing, builds Halvex twice (plain, and with Address-
# and UndefinedBehaviorSanitizer) and runs every test of both builds with
# CTest, then a short pass of the fuzz targets (scripts/fuzz.sh).  Results:
# the CTest summaries on the console, details in build/Testing,
# build-asan/Testing and build-fuzz/Testing.
set -eu
cd "$(dirname "$0")"

sh scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
# The second build uses CMake's default generator, so that a build without
# Ninja keeps working.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"

status=0
ctest --test-dir build -j "$jobs" --output-on-failure || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure || status=1
# A short pass of every fuzz target (clang, libFuzzer) in build-fuzz.
sh scripts/fuzz.sh short || status=1
exit "$status"
