#!/bin/sh
# formtool.exe under Wine, end to end: it builds a description, stamps it
# into the installer and extracts the files from the result again, byte for
# byte, and its stamped installer is the very file that the native formtool
# stamps from the same inputs. Then the same with Chinese file names in a
# locale whose ANSI code page (1252) cannot spell them: they reach their
# files, messages naming them go to a file in UTF-8, and a console shows
# Chinese text as Chinese. (What info says of a signed installer is
# formtool_signed_test.sh's: signing needs tools that the 32-bit VM, which
# runs this script too, does not have.)
#   formtool_test.sh WINE_EXEC FORMTOOL_EXE STUB NATIVE_FORMTOOL
set -u
. "$(dirname "$0")/../support/preamble.sh"
scratch_start formtool 4 "WINE_EXEC FORMTOOL_EXE STUB NATIVE_FORMTOOL" "$@"
wine_exec=$1 formtool=$2 stub=$3 native=$4
cd "$work" || exit 1
fail() { echo "formtool_test: FAIL: $*" >&2; exit 1; }
# Relative names: Wine maps the Unix working directory to a drive of its own.
windows() { sh "$wine_exec" "$formtool" "$@" </dev/null; }

head -c 20000 /dev/urandom >table.mb
printf 'an input-method module' >module.ime
cp "$stub" stub.exe
windows build --ime module.ime --mb table.mb -o description.bin || fail "build"
windows stamp --stub stub.exe --description description.bin -o stamped.exe >/dev/null ||
  fail "stamp"
mkdir out && windows extract stamped.exe out || fail "extract"
cmp module.ime out/FileSource1.IME && cmp table.mb out/FileSource2.MB || fail "extracted files differ"
"$native" stamp --stub stub.exe --description description.bin -o native.exe >/dev/null &&
  cmp stamped.exe native.exe || fail "formtool.exe and the native formtool stamp differently"
# A verdict by exit status, and JSON that a parser reads, from formtool.exe
# too.
windows verify stamped.exe >/dev/null || fail "verify of the stamped installer"
windows verify --require-signature stamped.exe >/dev/null 2>&1 &&
  fail "verify --require-signature passed an unsigned installer"
# The JSON is the native formtool's (which a parser reads in
# formtool_verify_test), but for the line ends of a Windows console's text;
# the VM's guest has no python to read it here.
windows info --json stamped.exe | tr -d '\r' >info.json &&
  "$native" info --json stamped.exe >native.json && cmp -s info.json native.json ||
  fail "info --json of the stamped installer: $(cat info.json)"
# Standard output ("-") and a device (NUL) are written as they are, never
# replaced by a file of that name.
windows pack table.mb - >packed.kw || fail "pack to standard output"
windows unpack packed.kw restored.mb && cmp table.mb restored.mb || fail "pack to - gave other bytes"
windows pack table.mb NUL && windows build --ime module.ime --mb table.mb -o NUL ||
  fail "pack to NUL"
[ -e ./- ] || [ -e ./NUL ] && fail "made a file named - or NUL"

# Code page 1252 has no Chinese characters: the ANSI command line and file
# API would see "??.mb". C.UTF-8 gives that code page, and Wine reads the
# Unix names in UTF-8 (a locale glibc lacks would give it ASCII names).
latin() { QUORVEX_WINE_LOCALE=C.UTF-8 windows "$@"; }
cp table.mb 码表.mb
cp module.ime 模块.ime
latin build --ime 模块.ime --mb 码表.mb -o 说明.bin || fail "build with Chinese names"
cmp description.bin 说明.bin || fail "the description built from Chinese names differs"
latin extract 说明.bin 文件 || fail "extract into a new folder with a Chinese name"
cmp module.ime 文件/FileSource1.IME && cmp table.mb 文件/FileSource2.MB ||
  fail "extracted from Chinese names: files differ"
latin stamp --stub stub.exe --ime 模块.ime --mb 码表.mb -o 安装.exe >stamped.txt ||
  fail "stamp with Chinese names"
cmp stamped.exe 安装.exe || fail "the installer stamped with Chinese names differs"
# Standard output and error to files: UTF-8 bytes.
grep -qF "  安装.exe" stamped.txt || fail "stamp printed '$(cat stamped.txt)'"
latin dump 缺少.bin >/dev/null 2>err && fail "dump of a missing file succeeded"
grep -qF "Cannot open file 缺少.bin: " err || fail "message on a missing file: '$(cat err)'"
latin build --ime 缺少.ime --mb 码表.mb -o x.bin 2>err && fail "build from a missing file succeeded"
grep -qF -- "--ime: 缺少.ime: " err || fail "message on a missing --ime: '$(cat err)'"
# A console (a terminal here, which Wine makes the program's console) is
# given characters: the form's button caption, stored in code page 936.
if command -v script >/dev/null 2>&1; then
  QUORVEX_WINE_LOCALE=C.UTF-8 script -qec "sh '$wine_exec' '$formtool' dump description.bin" \
    /dev/null </dev/null >console.txt 2>&1 || fail "dump on a console: $(cat console.txt)"
  # Wine's console draws on the terminal with escape sequences, and may move
  # over a space rather than write it.
  sed 's/\x1b\[[?0-9;]*[A-Za-z]//g' console.txt | tr -d ' ' >shown.txt
  grep -aqF "Caption='确定'(String)" shown.txt ||
    fail "the console shows '$(grep -a Caption shown.txt | tail -n 1)'"
else
  fail "script (util-linux) is missing: no terminal to test the console with"
fi

echo "formtool_test: built, stamped and extracted under Wine, byte-equal, Chinese names in code page 1252"
