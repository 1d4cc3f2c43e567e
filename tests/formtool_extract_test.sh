#!/bin/sh
# formtool extract end to end on descriptions that are not to be trusted:
# it writes only the bytes that a description carries, never a local file
# that a FileName names, never through a link or over a file in DIR unless
# --force, all its files or none, and escapes description texts in errors.
#   formtool_extract_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

form() { printf 'TPF0'; s TForm1; s Form1; printf '\000'; }
filesource() { s TFileSource; s "$1"; }
ends() { printf '\000\000'; }
text() { s "$1"; printf '\006'; s "$2"; }
stored() { s Store; printf '\011'; }
# FileData in the stored form: the length 3, then "abc".
carries_abc() { s FileData; printf '\012\007\000\000\000\003\000\000\000abc'; }

printf 'a local secret' >secret.txt
{ form; filesource FileSource1; stored; carries_abc; text FileName "$PWD/secret.txt"; ends
  printf '\000'; } >filename-after.bin
{ form; filesource FileSource1; text FileName "$PWD/secret.txt"; stored; ends; printf '\000'; } >filename-only.bin
# The second file source's name leads out of DIR and holds bytes that
# would drive a terminal.
{ form; filesource FileSource1; text Extension .IME; stored; carries_abc; ends
  filesource "$(printf 'FileSource2\033]0;x\007/')"; text Extension .MB; stored; carries_abc; ends
  printf '\000'; } >bad-name.bin
{ form; filesource FileSource1; text Extension .IME; stored; carries_abc; ends; printf '\000'; } >one.bin

# extract_to DIR EXPECTED-STATUS EXPECTED-STDERR ARGS...: a failure's
# message follows "formtool extract: ".
extract_to() {
  dir=$1 want_status=$2 want_err=${3:+formtool extract: $3}
  shift 3
  "$formtool" extract "$@" 2>err
  status=$?
  [ "$status" -eq "$want_status" ] || fail "extract $*: exit $status, wanted $want_status"
  [ "$(cat err)" = "$want_err" ] || fail "extract $*: stderr '$(cat err)', wanted '$want_err'"
}

# A FileName met after FileData points elsewhere, but what was carried is
# still what is written; one without FileData carries nothing.
mkdir d1
extract_to d1 0 "" filename-after.bin d1
[ "$(ls d1)" = FileSource1.txt ] && [ "$(cat d1/FileSource1.txt)" = abc ] ||
  fail "filename-after: wrote $(ls d1): $(cat d1/* 2>/dev/null)"
mkdir d2
extract_to d2 1 "filename-only.bin: FileSource1 carries no file" filename-only.bin d2
expect_nothing_left d2 filename-only

# All or none, and no raw control byte in the message.
mkdir d3
extract_to d3 1 'bad-name.bin: the name FileSource2\x1B]0;x\x07/.MB would leave its directory' bad-name.bin d3
expect_nothing_left d3 bad-name
printf 'earlier' >d3/FileSource1.IME
extract_to d3 1 'bad-name.bin: the name FileSource2\x1B]0;x\x07/.MB would leave its directory' --force bad-name.bin d3
[ "$(cat d3/FileSource1.IME)" = earlier ] || fail "bad-name --force: FileSource1.IME replaced"

# What stands in DIR already: a file, a link to a file outside, a link to
# nothing. Each is kept without --force and replaced with --force, the file
# that a link leads to never written.
for planted in file link dangling; do
  rm -rf d4 && mkdir d4
  printf 'victim' >victim
  case $planted in
    file) printf 'earlier' >d4/FileSource1.IME ;;
    link) ln -s ../victim d4/FileSource1.IME ;;
    dangling) ln -s ../nothing d4/FileSource1.IME ;;
  esac
  ls -l d4/FileSource1.IME >before
  extract_to d4 1 "d4/FileSource1.IME already exists (--force replaces it)" one.bin d4
  ls -l d4/FileSource1.IME | cmp -s before - || fail "$planted: changed without --force"
  [ "$(ls -A d4)" = FileSource1.IME ] || fail "$planted: left $(ls -A d4)"
  extract_to d4 0 "" --force one.bin d4
  [ -f d4/FileSource1.IME ] && [ ! -L d4/FileSource1.IME ] && [ "$(cat d4/FileSource1.IME)" = abc ] ||
    fail "$planted: not replaced with --force"
  [ "$(cat victim)" = victim ] || fail "$planted: written through the link"
  [ -e nothing ] && fail "$planted: created the link's target"
done

[ "$failures" -eq 0 ] || exit 1
echo "formtool extract: writes only what the description carries"
