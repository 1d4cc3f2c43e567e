#!/bin/sh
# scripts/check-format.sh, which make format-check and make format run: in a
# small git checkout with the project's .clang-format, a tracked file laid
# out otherwise is named and fails the check, an untracked one is not looked
# at, --fix lays the tracked ones out so that the check passes, and without
# clang-format 14 the check is skipped (77) saying why.
#   format_check_test.sh SOURCE_DIR
. "$(dirname "$0")/support/preamble.sh"
scratch_start format-check 1 SOURCE_DIR "$@"
check=$1/scripts/check-format.sh

# Without clang-format 14: a PATH whose only clang-format is another version.
mkdir "$work/bin"
printf '#!/bin/sh\necho "Debian clang-format version 15.0.7"\n' >"$work/bin/clang-format"
chmod +x "$work/bin/clang-format"
ln -s "$(command -v git)" "$work/bin/git"
said=$(PATH="$work/bin" /bin/sh "$check" "$1" 2>&1)
status=$?
[ "$status" -eq 77 ] || fail "without clang-format 14: exit $status, wanted 77"
case "$said" in *"skipped: no clang-format 14 here"*) ;; *) fail "without clang-format 14: $said" ;; esac

command -v clang-format-14 >/dev/null 2>&1 || {
  [ "$failures" -eq 0 ] || exit 1
  echo "format check: no clang-format-14 here, so only the skip is checked"
  exit 77
}

tree=$work/tree
mkdir "$tree"
cp "$1/.clang-format" "$tree/"
printf 'int Neat(int a) { return a + 1; }\n' >"$tree/neat.cpp"
printf 'int  Messy( int a ){return a+1;}\n' >"$tree/messy.h"
printf 'int  Untracked( ){return 0;}\n' >"$tree/untracked.cpp"
git -C "$tree" init -q && git -C "$tree" add .clang-format neat.cpp messy.h ||
  { fail "no git checkout made"; exit 1; }

said=$(sh "$check" "$tree" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "a tracked file laid out otherwise: exit $status, wanted 1"
[ "$(echo "$said" | grep -c '^format: .* differs')" -eq 1 ] || fail "not one file named: $said"
case "$said" in *"format: messy.h differs"*) ;; *) fail "messy.h not named: $said" ;; esac

sh "$check" --fix "$tree" >/dev/null 2>&1 || fail "--fix failed"
[ "$(cat "$tree/messy.h")" = "int Messy(int a) { return a + 1; }" ] ||
  fail "--fix made: $(cat "$tree/messy.h")"
[ "$(cat "$tree/untracked.cpp")" = "int  Untracked( ){return 0;}" ] || fail "--fix touched an untracked file"
said=$(sh "$check" "$tree" 2>&1) || fail "after --fix: $said"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "format check: all checks passed"
