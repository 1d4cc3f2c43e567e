#!/bin/sh
# Checks that every tracked C++ file is laid out as .clang-format says, with
# the one clang-format the project pins: Debian's clang-format 14
# (clang-format-14, or a clang-format of version 14). Other versions lay some
# lines out differently, so they are not used.
#   scripts/check-format.sh [--fix] SOURCE_DIR
# Lists the files that differ and exits 1; --fix formats them in place
# instead. Exits 77 (a skipped test for ctest) where clang-format 14 is
# missing, or where SOURCE_DIR is no git checkout (the tracked files are
# what is checked).
set -u
fix=""
[ "${1:-}" = --fix ] && { fix=1; shift; }
[ $# -eq 1 ] || { echo "usage: scripts/check-format.sh [--fix] SOURCE_DIR" >&2; exit 2; }
src=$1
skip() { echo "format: skipped: $*" >&2; exit 77; }

# The pinned formatter, or nothing.
formatter=""
for candidate in clang-format-14 clang-format; do
  command -v "$candidate" >/dev/null 2>&1 || continue
  case "$("$candidate" --version 2>/dev/null)" in
    *"clang-format version 14."*) formatter=$candidate; break ;;
  esac
done
[ -n "$formatter" ] ||
  skip "no clang-format 14 here (Debian: apt-get install clang-format-14, or scripts/install-deps.sh format)"
files=$(git -C "$src" ls-files -- '*.cpp' '*.h' 2>/dev/null) ||
  skip "$src is no git checkout, so there are no tracked files to check"

cd "$src" || exit 2
differ=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  if [ -n "$fix" ]; then
    "$formatter" -i --style=file "$file" || exit 1
  elif ! "$formatter" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "format: $file differs from what $formatter makes of it"
    differ=$((differ + 1))
  fi
done <<EOF
$files
EOF
if [ "$differ" -gt 0 ]; then
  echo "format: $differ file(s) differ; scripts/check-format.sh --fix . (or make format) formats them" >&2
  exit 1
fi
[ -n "$fix" ] || echo "format: every tracked C++ file is as $formatter lays it out"
