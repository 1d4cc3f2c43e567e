#!/bin/sh
# formtool.exe under Wine, end to end: it builds a description, stamps it
# into the installer and extracts the files from the result again, byte for
# byte, and its stamped installer is the very file that the native formtool
# stamps from the same inputs.
#   formtool_test.sh WINE_EXEC FORMTOOL_EXE STUB NATIVE_FORMTOOL
set -u
. "$(dirname "$0")/../support/scratch.sh"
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
echo "formtool_test: built, stamped and extracted under Wine, byte-equal"
