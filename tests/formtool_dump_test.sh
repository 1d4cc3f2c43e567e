#!/bin/sh
# formtool dump end to end: the exact text of a small description with every
# value tag and both prefix flags, and failures that give exit status 1, the
# message on stderr and nothing on stdout.
#   formtool_dump_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

{
  printf 'TPF0'; s TForm1; s Form1
  s Left; printf '\003\310\000'
  s BorderIcons; printf '\013'; s biSystemMenu; s biHelp; printf '\000'
  s BorderStyle; printf '\007'; s bsDialog
  s Caption; printf '\006'; s "It's"
  s Font.Style; printf '\013\000'
  s Font.Height; printf '\002\365'
  s Big; printf '\004\000\000\001\000'
  s Long; printf '\014\003\000\000\000abc'
  printf '\000'
  s TButton; s Button1
  s Caption; printf '\006\004\310\267\266\250'
  s ParentFont; printf '\010'
  printf '\000\000'
  printf '\363\002\001'; s TFileSource; s FileSource1
  s Compress; printf '\011'
  s FileData; printf '\012\021\000\000\000'; printf '\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021'
  s Empty; printf '\012\000\000\000\000'
  printf '\000\000\000junk'
} >form.bin

cat >expected <<'TEXT'
object Form1: TForm1
  Left = 200 (Int16)
  BorderIcons = [biSystemMenu, biHelp]
  BorderStyle = bsDialog
  Caption = 'It''s' (String)
  Font.Style = []
  Font.Height = -11 (Int8)
  Big = 65536 (Int32)
  Long = 'abc' (LongString)
  object Button1: TButton
    Caption = '确定' (String)
    ParentFont = False
  end
  inherited FileSource1: TFileSource [1] {prefix F3}
    Compress = True
    FileData = 17 bytes: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 ...
    Empty = 0 bytes
  end
end
(4 bytes after the root, not read)
TEXT

"$formtool" dump form.bin >out 2>err || fail "dump: exit $?"
[ -s err ] && fail "dump: stderr: $(cat err)"
cmp -s out expected || fail "dump: output differs: $(diff expected out)"

# expect_error MESSAGE FILE: exit 1, exactly "formtool dump: MESSAGE" on
# stderr, nothing on stdout.
expect_error() {
  "$formtool" dump "$2" >out 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "dump $2: exit $status, wanted 1"
  [ "$(cat err)" = "formtool dump: $1" ] || fail "dump $2: stderr '$(cat err)', wanted '$1'"
  [ -s out ] && fail "dump $2: stdout not empty"
}

head -c 40 form.bin >cut.bin
expect_error "cut.bin: Stream read error" cut.bin
{ printf 'TPF1'; tail -c +5 form.bin; } >signature.bin
expect_error "signature.bin: Invalid stream format: not an installer or a form description" signature.bin
{ printf 'TPF0'; s TForm1; s Form1; s Left; printf '\001\000\000'; } >tag.bin
expect_error "tag.bin: Invalid value (tag 1) at offset 22" tag.bin
expect_error "Cannot open file missing.bin: No such file or directory" missing.bin
# Nesting deeper than any form, which a recursive reader must refuse.
{
  printf 'TPF0'; s TForm1; s Form1; printf '\000'
  i=0; while [ $i -lt 300 ]; do s TButton; s B; printf '\000'; i=$((i + 1)); done
} >deep.bin
expect_error "deep.bin: Objects nested too deeply" deep.bin

[ "$failures" -eq 0 ] && echo "formtool dump: all cases passed"
exit "$((failures != 0))"
