#!/bin/sh
# The installer's two roads against what they cannot beat, on a large
# generated payload, each run beside its yardstick so that a busy machine
# weighs on both alike:
#   bench/installer-bench.sh BUILD_DIR [RUNS]
# BUILD_DIR is configured here (Release, no tests) with an installer that
# carries a 30 MB module of random bytes and a 6 MB code table of text, as
# an author's large release would. Each run, in turn:
#   No   the installer answered No: both files unpacked into temporary files,
#        the question, the clean-up; against cp of the two files.
#   Yes  the installer answered Yes: unpacked, copied, placed and made
#        durable; against the same two copies by cp, and sync of each.
# Prints the median wall time of each, the ratio to its yardstick and the
# installer's peak memory (maximum resident set) by road. Measures only:
# nothing passes or fails.
set -u
[ $# -ge 1 ] || { echo "usage: installer-bench.sh BUILD_DIR [RUNS]" >&2; exit 2; }
build=$1 runs=${2:-9}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-installer-bench.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

head -c 30000000 /dev/urandom >"$work/module.ime"
: >"$work/table.mb"
while [ "$(wc -c <"$work/table.mb")" -lt 6000000 ]; do
  cat "$source_dir"/doc/*.md "$source_dir"/README.md >>"$work/table.mb"
done
truncate -s 6000000 "$work/table.mb"

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF \
  -DQUORVEX_DESCRIPTION= -DQUORVEX_IME="$work/module.ime" -DQUORVEX_MB="$work/table.mb" >/dev/null &&
  cmake --build "$build" -j "$(nproc)" --target quorvex-setup >/dev/null || exit 1
installer=$build/quorvex-setup
echo "installer-bench: $(wc -c <"$installer") byte installer, $runs runs of each road"

mkdir -p "$work/tmp" "$work/copies"
printf 'n\n' >"$work/answer-no"
printf 'y\n\n' >"$work/answer-yes"
export work installer
# timed NAME SCRIPT: runs SCRIPT by sh and appends "microseconds peak-KB"
# to $work/NAME: the wall time by the clock in nanoseconds (time's own has
# hundredths), the peak by time. A script that ends in exec is measured as
# that program.
timed() {
  started=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/peak" sh -c "$2" >/dev/null 2>&1
  ended=$(date +%s%N)
  echo "$(((ended - started) / 1000)) $(cat "$work/peak")" >>"$work/$1"
}
run_installer='TMPDIR="$work/tmp" QUORVEX_PLATFORM_DIR="$work/platform" LC_ALL=C exec "$installer"'
copies='cp "$work/module.ime" "$work/copies/quorv07.ime" && cp "$work/table.mb" "$work/copies/quorv07.mb"'

i=0
while [ "$i" -lt "$runs" ]; do
  rm -rf "$work/platform" "$work/copies"/*
  timed no "$run_installer <\"\$work/answer-no\""
  timed cp "$copies"
  rm -f "$work/copies"/*
  timed yes "$run_installer <\"\$work/answer-yes\""
  timed cp-sync "$copies && sync \"\$work/copies/quorv07.ime\" \"\$work/copies/quorv07.mb\""
  i=$((i + 1))
done

# median FILE COLUMN
median() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for pair in "no cp" "yes cp-sync"; do
  road=${pair% *} yardstick=${pair#* }
  t=$(median "$work/$road" 1) y=$(median "$work/$yardstick" 1) peak=$(median "$work/$road" 2)
  awk -v road="$road" -v yard="$yardstick" -v t="$t" -v y="$y" -v peak="$peak" 'BEGIN {
    printf "%-4s %7.3f s   %-8s %7.3f s   ratio %5.2fx   peak %6.1f MB\n",
           road, t / 1e6, yard, y / 1e6, (y > 0 ? t / y : 0), peak / 1024 }'
done
