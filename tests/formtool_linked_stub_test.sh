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
# section that may not move is refused by name.
#   formtool_linked_stub_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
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
printf 'TFORM1 RCDATA { "placeholder" }\n' >stub.rc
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

  $triplet-gcc -g main.c stub.o -Wl,--build-id -Wl,-T,kept-after.ld -o kept.exe 2>cc.log ||
    { fail "$triplet kept-after: link: $(cat cc.log)"; continue; }
  message=$("$formtool" stamp --stub kept.exe --description description.bin -o kept-out.exe 2>&1)
  expected="kept.exe: The executable has a section after its resources that cannot move: .buildid"
  [ "$message" = "$expected" ] || fail "$triplet kept-after: '$message', expected '$expected'"
  [ ! -e kept-out.exe ] || fail "$triplet kept-after: an output was written"
done

[ "$failures" -eq 0 ] || exit 1
echo "formtool_linked_stub_test: passed for$triplets"
