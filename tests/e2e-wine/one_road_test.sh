#!/bin/sh
# The Windows executables as released, read by tools nobody here wrote, and
# the one road to an installer: the build's installer is what `formtool
# stamp` makes of it with the same description, also after another
# description was stamped in between, so that one digest checks a shipped
# exe whichever road made it. Both executables are stripped, end on their
# file alignment with every section's size a multiple of it, have a checksum
# that pefile and osslsigncode agree with, and carry the version that
# `formtool --version` prints.
#   one_road_test.sh NATIVE_FORMTOOL INSTALLER DESCRIPTION FORMTOOL_EXE
set -u
. "$(dirname "$0")/../support/preamble.sh"
scratch_start one-road 4 "NATIVE_FORMTOOL INSTALLER DESCRIPTION FORMTOOL_EXE" "$@"
formtool=$1 installer=$2 description=$3 formtool_exe=$4
cd "$work" || exit 1
failures=0
fail() { echo "one_road_test: FAIL: $*" >&2; failures=$((failures + 1)); }
for tool in osslsigncode /usr/bin/python3; do
  command -v "$tool" >/dev/null || { fail "$tool is not installed"; exit 1; }
done

"$formtool" stamp --stub "$installer" --description "$description" -o again.exe >/dev/null &&
  cmp -s "$installer" again.exe || fail "stamping the installer with its own description changes it"
head -c 7000 /dev/urandom >table.mb
printf 'another module' >module.ime
"$formtool" stamp --stub "$installer" --ime module.ime --mb table.mb -o other.exe >/dev/null &&
  "$formtool" stamp --stub other.exe --description "$description" -o back.exe >/dev/null &&
  cmp -s "$installer" back.exe ||
  fail "stamping another description and then the installer's own does not give the installer"

# make installer's road: the released exe stamped with the two files
# themselves, which the description is built from as `formtool build` does.
mkdir carried && "$formtool" extract "$installer" carried >/dev/null &&
  "$formtool" stamp --stub other.exe --ime carried/FileSource1.IME --mb carried/FileSource2.MB \
    -o files.exe >/dev/null && cmp -s "$installer" files.exe ||
  fail "stamping the installer's own two files does not give the installer"

version=$("$formtool" --version) || fail "formtool --version"
version=$(printf '%s\n' "$version" | sed -n '1s/^formtool //p')
for exe in "$installer" "$formtool_exe" other.exe; do
  /usr/bin/python3 - "$exe" <<'PY' || fail "$exe: pefile disagrees"
import sys, pefile
pe = pefile.PE(sys.argv[1])
h, data = pe.OPTIONAL_HEADER, open(sys.argv[1], "rb").read()
assert h.CheckSum == pe.generate_checksum(), "checksum"
assert len(data) % h.FileAlignment == 0, "length %d" % len(data)
for s in pe.sections:
    assert s.SizeOfRawData % h.FileAlignment == 0, "section %s's size" % s.Name
    assert not s.Name.startswith(b".debug"), "debugging section %s" % s.Name
assert pe.FILE_HEADER.PointerToSymbolTable == 0, "symbol table"
assert not pe.get_warnings(), pe.get_warnings()
PY
  report=$(osslsigncode verify -in "$exe" 2>&1)
  printf '%s\n' "$report" | grep -q '^PE checksum *: ' &&
    ! printf '%s\n' "$report" | grep -qi 'invalid PE checksum' ||
    fail "$exe: osslsigncode disagrees on the checksum: $report"
  info=$("$formtool" info "$exe") || fail "$exe: info"
  for line in "version: $version.0 (product $version.0)" "  ProductName: Quorvex" \
      "  FileVersion: $version" "  ProductVersion: $version"; do
    printf '%s\n' "$info" | grep -qxF "$line" || fail "$exe: info lacks '$line': $info"
  done
done
[ "$failures" -eq 0 ] && echo "one_road_test: one road, one digest; stripped, aligned, version $version"
exit $((failures > 0))
