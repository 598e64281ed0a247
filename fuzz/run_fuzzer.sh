#!/bin/sh
# Runs one fuzz target over its seeds (fuzz/corpus/<name>, never written):
#   run_fuzzer.sh <executable> <name> short|long <work dir>
# short: 20000 executions from a fixed seed, new inputs kept only for this
# pass; long: a million executions, new inputs kept in <work>/corpus/<name>
# for the next long pass.  A crashing or failing input is saved in
# <work>/findings/<name>/, and the exit status is libFuzzer's.
set -eu
binary=$1
name=$2
mode=$3
work=$4
here=$(cd "$(dirname "$0")" && pwd)
seeds=$here/corpus/$name
findings=$work/findings/$name

case $mode in
  short)
    corpus=$work/short/$name
    rm -rf "$corpus"
    options="-runs=20000 -seed=1"
    ;;
  long)
    corpus=$work/corpus/$name
    options="-runs=1000000"
    ;;
  *)
    echo "run_fuzzer.sh: mode is short or long, not $mode" >&2
    exit 2
    ;;
esac
mkdir -p "$corpus" "$findings"

# Inputs longer than libFuzzer's default where the limits under test lie
# beyond it: the 64 KiB pieces of the log trim, the 64 KiB bound of a reply.
case $name in
  logtrim | smtpreply) options="$options -max_len=140000" ;;
esac
# The mail peer listens on loopback in a network namespace of its own.
launcher=
if [ "$name" = smtpreply ]; then
  launcher="sh $here/../cmake/private-network.sh"
fi

export TZ=America/St_Johns LC_ALL=C.UTF-8
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# shellcheck disable=SC2086
exec $launcher "$binary" $options -timeout=30 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus" "$seeds"
