#!/bin/sh
# Stubs as a linker leaves them when nobody strips them: the cross compiler
# links a small program with debugging information and a build id, the
# debugging sections after the resources, once as the linker script lays
# them out (the build id's debug directory and CodeView record before the
# resources) and once with the build id in a debugging section after the
# resources. Stamping grows the resources by several alignment units, so
# everything after them moves: pefile must still find the same debug record
# where the debug entry says, every moved section must keep its bytes, and
# the digest roads must agree (what stamp prints, sha256sum, info, and a
# signature's digest as osslsigncode and info compute it). A build id in a
# section that may not move is refused by name. The stubs carry a version
# resource as windres writes it: stamping sets the versions an author gives,
# as pefile and info read them, the same bytes by every road; a version that
# is no A.B.C.D is a usage error naming its option.
#   formtool_linked_stub_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

# Checked before anything is read, so without a stub.
for option in --file-version --product-version; do
  for bad in "" 1.2.3 1.2.3.4.5 1.2.3.65536 1.2.3.-1 a.b.c.d 1..2.3 " 1.2.3.4" 1.2.3.4x 000001.0.0.0; do
    message=$("$formtool" stamp --stub none.exe --description none.bin "$option" "$bad" -o out.exe 2>&1)
    status=$?
    expected="formtool stamp: $option takes four numbers from 0 to 65535 joined by dots (A.B.C.D), not '$bad'"
    [ "$status" -eq 2 ] && [ "$(printf '%s\n' "$message" | head -n 1)" = "$expected" ] ||
      fail "$option '$bad': status $status, '$message'"
  done
done
[ ! -e out.exe ] || fail "a usage error wrote an output"
# make test installs pefile, osslsigncode and openssl, make win32 the
# compiler; without them the test says it is skipped.
/usr/bin/python3 -c 'import pefile' 2>/dev/null ||
  { echo "skipped: pefile is not installed (python3-pefile; make test installs it)"; exit 77; }
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (make test installs it)"; exit 77; }
done
triplets=
for triplet in i686-w64-mingw32 x86_64-w64-mingw32; do
  command -v $triplet-gcc >/dev/null && command -v $triplet-windres >/dev/null &&
    triplets="$triplets $triplet"
done
[ -n "$triplets" ] ||
  { echo "skipped: no MinGW-w64 cross compiler (make win32 installs it)"; exit 77; }

head -c 3000 /dev/urandom >table.mb
head -c 40000 /dev/urandom >module.ime
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvex Test Signer" \
  -keyout key.pem -out cert.pem 2>openssl.log || { fail "openssl: $(cat openssl.log)"; exit 1; }

printf 'int main(void) { return 0; }\n' >main.c
cat >stub.rc <<'RC'
TFORM1 RCDATA { "placeholder" }
1 VERSIONINFO
FILEVERSION 1,0,0,0
PRODUCTVERSION 1,0,0,0
FILEOS 0x40004
FILETYPE 1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "ProductName", "Quorvex"
      VALUE "FileVersion", "1.0.0"
      VALUE "ProductVersion", "1.0.0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
# The build id in a section of its own after the resources: discardable as
# debugging sections are, or a read-only one that the program could address.
printf 'SECTIONS { .debug_buildid BLOCK(__section_alignment__) : { *(.buildid) } } INSERT AFTER .rsrc;\n' >debug-after.ld
printf 'SECTIONS { .buildid BLOCK(__section_alignment__) : { *(.buildid) } } INSERT AFTER .rsrc;\n' >kept-after.ld

# pefile_check STUB STAMPED DESCRIPTION: the stamped file as pefile reads it.
pefile_check() {
  /usr/bin/python3 - "$@" <<'PY'
import sys, pefile
stub, out = pefile.PE(sys.argv[1]), pefile.PE(sys.argv[2])
assert out.OPTIONAL_HEADER.CheckSum == out.generate_checksum(), "checksum"
assert not out.get_warnings(), out.get_warnings()

def records(pe):
    found = []
    for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        s = d.struct
        assert d.entry is not None, "no debug record at %#x" % s.PointerToRawData
        data = pe.__data__[s.PointerToRawData:s.PointerToRawData + s.SizeOfData]
        if s.AddressOfRawData:
            assert pe.get_data(s.AddressOfRawData, s.SizeOfData) == data, "address and offset differ"
        found.append((s.Type, bytes(data)))
    return found
before, after = records(stub), records(out)
assert before and any(t == 2 for t, _ in before), "the stub has no CodeView record"
assert after == before, "debug records %r, the stub's %r" % (after, before)
assert out.DIRECTORY_ENTRY_DEBUG[0].entry.CvSignature == b"RSDS", "CodeView record"

# Every section but the resources keeps its bytes, wherever it moved, but
# for where the debug entries say their data is (compared above).
def kept(pe, section):
    data = bytearray(section.get_data())
    for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        at = d.struct.get_file_offset() - section.PointerToRawData
        if 0 <= at < len(data):
            data[at + 20:at + 28] = bytes(8)
    return data
rsrc = stub.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
moved = 0
for a, b in zip(stub.sections, out.sections):
    assert a.Name == b.Name, "section order"
    if a.VirtualAddress == rsrc:
        continue
    assert kept(stub, a) == kept(out, b), "section %s changed" % a.Name
    moved += a.VirtualAddress != b.VirtualAddress
assert moved >= 2, "nothing moved"

form = [l for t in out.DIRECTORY_ENTRY_RESOURCE.entries if t.id == 10
        for n in t.directory.entries if str(n.name) == "TFORM1" for l in n.directory.entries]
assert len(form) == 1, "TFORM1"
data = out.get_data(form[0].data.struct.OffsetToData, form[0].data.struct.Size)
assert data == open(sys.argv[3], "rb").read(), "TFORM1 data"
PY
}

for triplet in $triplets; do
  $triplet-windres stub.rc -O coff -o stub.o || { fail "$triplet: windres"; continue; }
  for layout in linked debug-after; do
    kind="$triplet $layout"
    script=
    [ "$layout" = linked ] || script=-Wl,-T,$layout.ld
    $triplet-gcc -g main.c stub.o -Wl,--build-id $script -o stub.exe 2>cc.log ||
      { fail "$kind: link: $(cat cc.log)"; continue; }
    printed=$("$formtool" stamp --stub stub.exe --description description.bin -o out.exe) ||
      { fail "$kind: stamp"; continue; }
    pefile_check stub.exe out.exe description.bin || fail "$kind: pefile disagrees"

    digest=$(sha256sum out.exe)
    [ "$printed" = "$digest" ] || fail "$kind: stamp printed '$printed', sha256sum '$digest'"
    "$formtool" info out.exe | grep -qxF "sha256: ${digest%% *}" || fail "$kind: info's sha256"
    rm -f signed.exe
    osslsigncode sign -certs cert.pem -key key.pem -in out.exe -out signed.exe >sign.log 2>&1 ||
      { fail "$kind: osslsigncode sign: $(cat sign.log)"; continue; }
    osslsigncode verify -CAfile cert.pem -in signed.exe >verify.log 2>&1 ||
      fail "$kind: osslsigncode verify: $(cat verify.log)"
    "$formtool" info signed.exe | grep -qxF "digest: matches the signed one (sha256)" ||
      fail "$kind: info's digest differs from the one osslsigncode signed"
    "$formtool" stamp --stub signed.exe --description description.bin --strip-signature \
      -o stripped.exe >/dev/null && cmp -s stripped.exe out.exe ||
      fail "$kind: the signed file stripped and stamped again is not the unsigned one"
  done

  # The author's versions, by stamping the plain stub and the stamped one.
  versions="--file-version 2.1.0.7 --product-version 2.1.0.0"
  $triplet-gcc -g main.c stub.o -Wl,--build-id -o stub.exe 2>cc.log &&
    "$formtool" stamp --stub stub.exe --description description.bin -o plain.exe >/dev/null ||
    { fail "$triplet: plain stub"; continue; }
  # shellcheck disable=SC2086 # the options' words
  "$formtool" stamp --stub stub.exe --description description.bin $versions -o versioned.exe \
    >/dev/null || { fail "$triplet: stamp $versions"; continue; }
  /usr/bin/python3 - versioned.exe <<'PY' || fail "$triplet: pefile reads other versions"
import sys, pefile
pe = pefile.PE(sys.argv[1])
assert not pe.get_warnings(), pe.get_warnings()
fixed = pe.VS_FIXEDFILEINFO[0]
assert (fixed.FileVersionMS, fixed.FileVersionLS) == (0x20001, 0x7), "file version"
assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x20001, 0), "product version"
tables = [t.entries for i in pe.FileInfo[0] if hasattr(i, "StringTable") for t in i.StringTable]
assert tables == [{b"ProductName": b"Quorvex", b"FileVersion": b"2.1.0.7",
                   b"ProductVersion": b"2.1.0.0"}], tables
translations = [v.entry for i in pe.FileInfo[0] if hasattr(i, "Var") for v in i.Var]
assert translations == [{b"Translation": "0x0409 0x04b0"}], translations
PY
  info=$("$formtool" info versioned.exe) || fail "$triplet: info"
  for line in "version: 2.1.0.7 (product 2.1.0.0)" "  FileVersion: 2.1.0.7" \
      "  ProductVersion: 2.1.0.0" "  ProductName: Quorvex"; do
    printf '%s\n' "$info" | grep -qxF "$line" || fail "$triplet: info lacks '$line': $info"
  done
  # shellcheck disable=SC2086
  for road in "plain.exe $versions" "versioned.exe $versions" \
      "versioned.exe --file-version 9.9.9.9 --product-version 2.1.0.0" "versioned.exe --file-version 2.1.0.7"; do
    set -- $road
    stub_of_road=$1
    shift
    "$formtool" stamp --stub "$stub_of_road" --description description.bin "$@" -o road.exe \
      >/dev/null || { fail "$triplet: stamp $road"; continue; }
    case "$road" in
      *9.9.9.9*) "$formtool" stamp --stub road.exe --description description.bin $versions \
          -o road2.exe >/dev/null && mv road2.exe road.exe ;;
    esac
    cmp -s road.exe versioned.exe || fail "$triplet: stamp $road gives other bytes"
  done

  $triplet-gcc -g main.c stub.o -Wl,--build-id -Wl,-T,kept-after.ld -o kept.exe 2>cc.log ||
    { fail "$triplet kept-after: link: $(cat cc.log)"; continue; }
  message=$("$formtool" stamp --stub kept.exe --description description.bin -o kept-out.exe 2>&1)
  expected="formtool stamp: kept.exe: The executable has a section after its resources that cannot move: .buildid"
  [ "$message" = "$expected" ] || fail "$triplet kept-after: '$message', expected '$expected'"
  [ ! -e kept-out.exe ] || fail "$triplet kept-after: an output was written"
done

[ "$failures" -eq 0 ] || exit 1
echo "formtool_linked_stub_test: passed for$triplets"
