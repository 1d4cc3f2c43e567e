#!/bin/sh
# Runs every libFuzzer target built in BUILD_DIR for SECONDS each, starting
# from its corpus in fuzz/corpus/<name>/ and earlier findings in
# fuzz/crashes/<name>/. What a run finds is merged, minimised, back into
# fuzz/corpus/<name>/: an input joins only when it reaches code that no input
# there reaches, so the corpus grows with the runs but stays small. Working
# files go to fuzz/out/corpus/<name>/ and findings to
# fuzz/out/crashes/<name>/. Prints the executions and findings of each target
# and fails when any target found something.
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/fuzz/out"
# Large enough for a stored block of a whole chunk and one byte more.
max_len=33000

failed=0
ran=0
for source in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  binary="$build/fuzz/$name"
  if [ ! -x "$binary" ]; then
    echo "$name: not built in $build, skipped"
    continue
  fi
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$out/corpus/$name" "$out/crashes/$name" "$out/tmp" "$corpus"
  log="$out/$name.log"
  # Earlier findings, kept in the tree, are run again first.
  seeds="$corpus"
  [ -d "$root/fuzz/crashes/$name" ] && seeds="$seeds $root/fuzz/crashes/$name"
  set +e
  # The form reader's file sources write temporary files: keep them in
  # fuzz/out, not among the user's.
  TMPDIR="$out/tmp" "$binary" -max_total_time="$seconds" -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$name/" \
    "$out/corpus/$name" $seeds >"$log" 2>&1
  status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  findings=$(find "$out/crashes/$name" -type f | wc -l)
  before=$(find "$corpus" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
    TMPDIR="$out/tmp" "$binary" -merge=1 -max_len="$max_len" "$corpus" \
      "$out/corpus/$name" >>"$log" 2>&1
  fi
  added=$(($(find "$corpus" -type f | wc -l) - before))
  echo "$name: ${runs:-?} executions in ${seconds}s, $findings findings," \
    "$added inputs added to fuzz/corpus/$name, exit $status (log: $log)"
  ran=$((ran + 1))
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then failed=1; fi
done
if [ "$ran" -eq 0 ]; then
  echo "no fuzz target built in $build" >&2
  exit 1
fi
exit $failed
