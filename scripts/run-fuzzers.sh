#!/bin/sh
# Runs the libFuzzer targets built in BUILD_DIR (every one, or those named)
# for SECONDS each, starting from its corpus in fuzz/corpus/<name>/, earlier
# findings in fuzz/crashes/<name>/ and the inputs of earlier runs in
# fuzz/out/corpus/<name>/, where the new inputs a run finds go too, and its
# findings to fuzz/out/crashes/<name>/. Prints the executions and findings of
# each target and fails when any target found something.
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# With FUZZ_MERGE=1, a run that found nothing merges what fuzz/out holds,
# minimised, into fuzz/corpus/<name>/, which the tree keeps and every test
# run replays: an input joins only when it reaches code that no input there
# reaches, so the corpus grows with the runs but stays small. Without it the
# tree is left as it was.
# SECONDS are wall-clock seconds; with FUZZ_CLOCK=cpu they are the CPU time
# the target itself used, read from /proc, so that a budget such as one
# CPU-hour per target means the same on a busy machine (a target that shares
# its core runs longer).
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
# The targets there are, one per fuzz/<name>_fuzz.cpp.
known=""
for source in "$root"/fuzz/*_fuzz.cpp; do known="$known $(basename "$source" _fuzz.cpp)"; done
for name in "$@"; do
  case " $known " in
    *" $name "*) ;;
    *)
      echo "$0: no fuzz target '$name'; there are:$known" >&2
      exit 2
      ;;
  esac
done
# shellcheck disable=SC2086 # the names, which hold no blanks
[ $# -gt 0 ] || set -- $known
merge=${FUZZ_MERGE:-0}
case $merge in
  0 | 1) ;;
  *)
    echo "$0: FUZZ_MERGE must be 0 or 1, not '$merge'" >&2
    exit 2
    ;;
esac
out="$root/fuzz/out"
# Memory limits for every target: a run stops on any one allocation above
# malloc_limit_mb and on a resident size above rss_limit_mb. Every input is
# at most tens of KiB and what it lays out a few MiB at most, so reaching
# these takes an amplification (a count or size taken from the input and
# multiplied, a copy per entry), which is the fault to report.
rss_limit_mb=512
malloc_limit_mb=256

# The longest input each target is given.
max_len_of() {
  case $1 in
    # A description of an executable: a few dozen bytes lay out a whole
    # one, and about a byte per resource entry more. Longer descriptions
    # lay out files of megabytes that run a hundred times slower; the few
    # hand-made seeds that long are cut to this length here, and replayed
    # whole by the tests.
    pe_layout) echo 4096 ;;
    # Large enough for a stored block of a whole chunk and one byte more.
    *) echo 33000 ;;
  esac
}

clock=${FUZZ_CLOCK:-wall}
case $clock in
  wall | cpu) ;;
  *)
    echo "$0: FUZZ_CLOCK must be wall or cpu, not '$clock'" >&2
    exit 2
    ;;
esac

# The CPU seconds that process $1 has used, user and system.
cpu_seconds_of() {
  awk -v ticks="$(getconf CLK_TCK)" '{ print int(($14 + $15) / ticks) }' "/proc/$1/stat" \
    2>/dev/null || echo 0
}

# Runs the target with its arguments for the budget: libFuzzer's own wall
# clock, or interrupted once it has used the CPU seconds (libFuzzer then
# prints its final statistics and exits with status 72, which counts as a
# run that found nothing).
fuzz_for_budget() {
  if [ "$clock" = wall ]; then
    program=$1
    shift
    "$program" -max_total_time="$seconds" "$@"
    return
  fi
  "$@" &
  fuzzer=$!
  trap 'kill "$fuzzer" 2>/dev/null; exit 130' INT TERM
  while kill -0 "$fuzzer" 2>/dev/null; do
    if [ "$(cpu_seconds_of "$fuzzer")" -ge "$seconds" ]; then
      kill -INT "$fuzzer"
      wait "$fuzzer" && return 0
      [ $? -eq 72 ] && return 0
      return 1
    fi
    sleep 5
  done
  wait "$fuzzer"
}

failed=0
ran=0
# Files in directory $1.
count() { find "$1" -type f | wc -l; }

for name in "$@"; do
  binary="$build/fuzz/$name"
  if [ ! -x "$binary" ]; then
    echo "$name: not built in $build, skipped"
    continue
  fi
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$out/corpus/$name" "$out/crashes/$name" "$out/tmp" "$corpus"
  log="$out/$name.log"
  max_len=$(max_len_of "$name")
  # Earlier findings, kept in the tree, are run again first.
  crashes="$root/fuzz/crashes/$name"
  [ -d "$crashes" ] || crashes=""
  found_before=$(count "$out/corpus/$name")
  set +e
  # The form reader's file sources write temporary files: keep them in
  # fuzz/out, not among the user's.
  TMPDIR="$out/tmp" && export TMPDIR
  fuzz_for_budget "$binary" -max_len="$max_len" \
    -rss_limit_mb="$rss_limit_mb" -malloc_limit_mb="$malloc_limit_mb" \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$name/" \
    "$out/corpus/$name" "$corpus" ${crashes:+"$crashes"} >"$log" 2>&1
  status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
  findings=$(count "$out/crashes/$name")
  found=$(($(count "$out/corpus/$name") - found_before))
  if [ "$merge" -eq 1 ] && [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
    before=$(count "$corpus")
    TMPDIR="$out/tmp" "$binary" -merge=1 -max_len="$max_len" -rss_limit_mb="$rss_limit_mb" \
      -malloc_limit_mb="$malloc_limit_mb" "$corpus" \
      "$out/corpus/$name" >>"$log" 2>&1
    kept="$(($(count "$corpus") - before)) inputs merged into fuzz/corpus/$name"
  else
    kept="fuzz/corpus/$name left as it was (FUZZ_MERGE=1 merges fuzz/out/corpus/$name into it)"
  fi
  echo "$name: ${runs:-?} executions in ${seconds} ${clock} seconds (${coverage:-no coverage line})," \
    "$findings findings, $found new inputs in fuzz/out/corpus/$name, $kept, exit $status (log: $log)"
  ran=$((ran + 1))
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then failed=1; fi
done
if [ "$ran" -eq 0 ]; then
  echo "no fuzz target built in $build" >&2
  exit 1
fi
exit $failed
