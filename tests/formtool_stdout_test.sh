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

# Each command that prints, with standard output on /dev/full and closed,
# said by the command (by formtool for --help).
while read -r args; do
  case $args in --help) by=formtool: ;; *) by="formtool ${args%% *}:" ;; esac
  want_full="$by standard output: No space left on device"
  want_closed="$by standard output: Bad file descriptor"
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
info --json description.bin
verify description.bin
verify --json description.bin
info stub.exe
--help
stamp --stub stub.exe --description description.bin -o stamped.exe
EOF
# stamp failed at its digest line, before it put its output in place: a
# command that fails changes nothing.
[ ! -e stamped.exe ] || fail "stamp: put stamped.exe in place, then failed"

# Commands that print nothing succeed with standard output closed or full.
for args in "pack module.ime packed" "build --ime module.ime --mb table.mb -o built.bin"; do
  # shellcheck disable=SC2086
  "$formtool" $args >&- 2>err || fail "$args >&-: exit $?: $(cat err)"
  # shellcheck disable=SC2086
  "$formtool" $args >/dev/full 2>err || fail "$args >/dev/full: exit $?: $(cat err)"
done

[ "$failures" -eq 0 ] || exit 1
echo "formtool standard output: every write checked"
