#!/bin/sh
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, Address- and
# UndefinedBehaviorSanitizer) into build-fuzz and runs each of them:
#   scripts/fuzz.sh [short]  a short pass of 20000 executions per target,
#                            through CTest (label "fuzz")
#   scripts/fuzz.sh long     a million executions per target, all at once;
#                            what they find to cover is kept in
#                            build-fuzz/fuzz-work/corpus/ for the next one
# Crashing inputs land in build-fuzz/fuzz-work/findings/<target>/.
set -eu
cd "$(dirname "$0")/.."
mode=${1:-short}
case $mode in
  short | long) ;;
  *)
    echo "usage: scripts/fuzz.sh [short|long]" >&2
    exit 2
    ;;
esac

sh scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DHALVEX_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers

if [ "$mode" = short ]; then
  exec ctest --test-dir build-fuzz -L fuzz -j "$jobs" --output-on-failure
fi

work=build-fuzz/fuzz-work
mkdir -p "$work/logs"
pids=""
for executable in build-fuzz/fuzz/fuzz_*; do
  [ -f "$executable" ] && [ -x "$executable" ] || continue
  name=${executable##*/fuzz_}
  sh fuzz/run_fuzzer.sh "$executable" "$name" long "$work" >"$work/logs/$name.log" 2>&1 &
  pids="$pids $!:$name"
done
status=0
for entry in $pids; do
  name=${entry#*:}
  if wait "${entry%%:*}"; then result=passed; else result=FAILED; status=1; fi
  # The last coverage line and the final figures of libFuzzer.
  summary=$(grep -E '^#[0-9]+' "$work/logs/$name.log" | tail -n 1 | sed 's/  */ /g')
  echo "$name: $result; $summary (log: $work/logs/$name.log)"
done
exit "$status"
