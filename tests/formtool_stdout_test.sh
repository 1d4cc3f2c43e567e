#!/bin/sh
# formtool's printed results when standard output cannot take them: a full
# disk (/dev/full) or a closed descriptor is a failure with exit status 1 and
# the reason, whether the text fails part-way or only at the final flush; a
# command that prints nothing does not care.
#   formtool_stdout_test.sh FORMTOOL SEED_DIR
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
# The tables below are split into words: the stub goes by a name of its own.
cp "$2/pe32-gui-tform1-manifest" stub.exe || exit 1

# A description whose dump is far longer than any output buffer: a caption
# of 300000 bytes (0x000493E0), shown whole.
{ printf 'TPF0'; s TForm1; s Form1; s Caption; printf '\014\340\223\004\000'
  head -c 300000 /dev/zero | tr '\0' a; printf '\000\000'; } >long.bin
printf 'module' >module.ime
printf 'table' >table.mb
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build: exit $?"
"$formtool" dump long.bin >long.txt || fail "dump long.bin: exit $?"
[ "$(wc -c <long.txt)" -gt 300000 ] || fail "dump long.bin: $(wc -c <long.txt) bytes"

want_full="formtool: standard output: No space left on device"
want_closed="formtool: standard output: Bad file descriptor"
# Each command that prints, with standard output on /dev/full and closed.
while read -r args; do
  # shellcheck disable=SC2086
  "$formtool" $args >/dev/full 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "$args >/dev/full: exit $status, wanted 1"
  [ "$(cat err)" = "$want_full" ] || fail "$args >/dev/full: stderr '$(cat err)', wanted '$want_full'"
  # shellcheck disable=SC2086
  "$formtool" $args >&- 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "$args >&-: exit $status, wanted 1"
  [ "$(cat err)" = "$want_closed" ] || fail "$args >&-: stderr '$(cat err)', wanted '$want_closed'"
done <<EOF
dump long.bin
dump description.bin
info description.bin
info stub.exe
--help
stamp --stub stub.exe --description description.bin -o stamped.exe
EOF
# stamp's output was written all the same; only its digest was lost.
[ -s stamped.exe ] || fail "stamp: no output"

# Commands that print nothing succeed with standard output closed or full.
for args in "pack module.ime packed" "build --ime module.ime --mb table.mb -o built.bin"; do
  # shellcheck disable=SC2086
  "$formtool" $args >&- 2>err || fail "$args >&-: exit $?: $(cat err)"
  # shellcheck disable=SC2086
  "$formtool" $args >/dev/full 2>err || fail "$args >/dev/full: exit $?: $(cat err)"
done

[ "$failures" -eq 0 ] || exit 1
echo "formtool standard output: every write checked"
