#!/bin/sh
# Checks an installer executable for Windows as it must be shipped: one file
# for the GUI subsystem that imports only system DLLs, carrying its form
# description as the RCDATA resource TFORM1, a manifest that asks for
# elevation and a version resource.
#   check_exe.sh OBJDUMP EXE DESCRIPTION
set -u
[ $# -eq 3 ] || { echo "usage: check_exe.sh OBJDUMP EXE DESCRIPTION" >&2; exit 2; }
objdump=$1 exe=$2 description=$3

# DLLs that every Windows installation has; the C and C++ run times, GCC's
# support and winpthread must be linked in, not imported.
system_dlls="advapi32.dll comctl32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll"
rt_rcdata=0x00000a
rt_manifest=0x000018
rt_version=0x000010
createprocess_manifest_id=0x000001

failures=0
fail() { echo "check_exe: FAIL: $*" >&2; failures=$((failures + 1)); }

headers=$("$objdump" -p "$exe") || { echo "check_exe: $objdump cannot read $exe" >&2; exit 1; }

echo "$headers" | grep -qE '^Subsystem[[:space:]]+00000002[[:space:]]+\(Windows GUI\)$' ||
  fail "not a GUI-subsystem program"

imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
[ -n "$imports" ] || fail "no imports found"
for dll in $imports; do
  case " $system_dlls " in
    *" $dll "*) ;;
    *) fail "imports $dll, which is no system DLL" ;;
  esac
done

# The resource tree as "TYPE NAME SIZE" lines: objdump indents a type's entry
# by 3 blanks after the offset, a name's by 5, and a leaf by 8.
resources=$(echo "$headers" | sed -n '/^The .rsrc Resource Directory section:/,/^ String table/p' |
  sed -n -e 's/^[0-9a-f]*   Entry: ID: \([^,]*\),.*/type \1/p' \
         -e 's/^[0-9a-f]*     Entry: ID: \([^,]*\),.*/name \1/p' \
         -e 's/^[0-9a-f]*     Entry: name: .*: \([^,]*\), Value.*/name \1/p' \
         -e 's/^[0-9a-f]*        Leaf: .* Size: \([^,]*\),.*/size \1/p' |
  awk '$1 == "type" { type = $2 } $1 == "name" { name = $2 } $1 == "size" { print type, name, $2 }')
expected_size=$(printf '0x%06x' "$(wc -c <"$description")")
echo "$resources" | grep -qxF "$rt_rcdata TFORM1 $expected_size" ||
  fail "no RCDATA TFORM1 of $expected_size bytes; resources: $(echo "$resources" | tr '\n' ';')"
echo "$resources" | grep -q "^$rt_manifest $createprocess_manifest_id " ||
  fail "no manifest resource"
grep -q 'level="requireAdministrator"' "$exe" || fail "the manifest does not ask for elevation"
echo "$resources" | grep -q "^$rt_version " || fail "no version resource"

[ "$failures" -eq 0 ] || exit 1
echo "check_exe: $exe: GUI, imports $(echo $imports), TFORM1 of $expected_size bytes, manifest requireAdministrator, version resource"
