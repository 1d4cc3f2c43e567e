#!/bin/sh
# formtool on installer executables: stamp writes a stub with another
# description, info, dump and extract read one, and each refuses what it
# cannot read or keep. The stubs are two small executables (PE32 and PE32+)
# made by the cross compiler, kept among the PE reader's fuzz seeds; each
# result is checked again by an independent PE reader (pefile).
#   formtool_installer_test.sh FORMTOOL SEED_DIR
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
seeds=$2
# make test installs pefile; make check, which installs nothing of its own,
# skips the test without it.
/usr/bin/python3 -c 'import pefile' 2>/dev/null ||
  { echo "skipped: pefile is not installed (python3-pefile; make test installs it)"; exit 77; }

head -c 3000 /dev/urandom >table.mb
printf 'an input-method module' >module.ime
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build"

# pefile's view of an executable: the checksum it computes against the
# header's, the image size against the sections, and the RCDATA TFORM1.
pefile_check() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, pefile
pe = pefile.PE(sys.argv[1])
h = pe.OPTIONAL_HEADER
assert h.CheckSum == pe.generate_checksum(), "checksum"
last = max(pe.sections, key=lambda s: s.VirtualAddress)
span = -(-(last.VirtualAddress + last.Misc_VirtualSize) // h.SectionAlignment) * h.SectionAlignment
assert h.SizeOfImage == span, "image size %x, sections end at %x" % (h.SizeOfImage, span)
for s in pe.sections:
    assert s.PointerToRawData % h.FileAlignment == 0, "section %s unaligned" % s.Name
    assert s.SizeOfRawData % h.FileAlignment == 0, "section %s's size unaligned" % s.Name
assert len(pe.__data__) % h.FileAlignment == 0, "file length %d" % len(pe.__data__)
form = [l for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == 10
        for n in t.directory.entries if str(n.name) == "TFORM1" for l in n.directory.entries]
assert len(form) == 1, "TFORM1"
data = pe.get_data(form[0].data.struct.OffsetToData, form[0].data.struct.Size)
assert data == open(sys.argv[2], "rb").read(), "TFORM1 data"
assert not pe.get_warnings(), pe.get_warnings()
PY
}

for stub in "$seeds"/pe32-gui-tform1-manifest "$seeds"/pe32plus-gui-tform1-manifest; do
  kind=$(basename "$stub")
  out=$("$formtool" stamp --stub "$stub" --ime module.ime --mb table.mb -o "$kind.exe") ||
    fail "$kind: stamp"
  [ "$out" = "$(sha256sum "$kind.exe")" ] || fail "$kind: stamp printed '$out'"
  "$formtool" stamp --stub "$stub" --description description.bin -o again.exe >/dev/null &&
    cmp -s "$kind.exe" again.exe || fail "$kind: stamping is not reproducible"
  if /usr/bin/python3 -c 'import pefile' 2>/dev/null; then
    pefile_check "$kind.exe" description.bin || fail "$kind: pefile disagrees"
  else
    fail "python3-pefile is not installed"
  fi
  info=$("$formtool" info "$kind.exe") || fail "$kind: info"
  for line in "  RCDATA TFORM1 (language 1033): $(wc -c <description.bin) bytes" \
      "execution level: requireAdministrator" "  FileSource1.IME: 22 bytes" \
      "  FileSource2.MB: 3000 bytes"; do
    printf '%s\n' "$info" | grep -qxF "$line" || fail "$kind: info lacks '$line': $info"
  done
  [ "$("$formtool" dump "$kind.exe")" = "$("$formtool" dump description.bin)" ] ||
    fail "$kind: dump differs from the description's"
  rm -rf dir && mkdir dir && "$formtool" extract "$kind.exe" dir &&
    cmp -s dir/FileSource1.IME module.ime && cmp -s dir/FileSource2.MB table.mb ||
    fail "$kind: extract"
done

stub="$seeds"/pe32-gui-tform1-manifest
# refuses EXPECTED-MESSAGE ARGS...: stamp fails with that message, after
# "formtool stamp: ", and leaves the existing output as it was.
refuses() {
  expected="formtool stamp: $1"; shift
  printf 'before' >existing.exe
  actual=$("$formtool" stamp "$@" -o existing.exe 2>&1 >/dev/null) && fail "accepted: $*"
  [ "$actual" = "$expected" ] || fail "stamp $*: '$actual', expected '$expected'"
  [ "$(cat existing.exe)" = before ] || fail "stamp $* changed the existing output"
  [ "$(ls | grep -c formtool)" -eq 0 ] || fail "stamp $* left $(ls | grep formtool)"
}
# The name TFORM1 spelt otherwise: no installer of this system.
perl -pe 's/T\0F\0O\0R\0M\x001\0/T\0F\0O\0R\0M\x002\0/' "$stub" >other.exe
refuses "other.exe: The executable carries no RCDATA resource TFORM1" \
  --stub other.exe --description description.bin
# info still describes such an executable, formtool.exe for instance.
info=$("$formtool" info other.exe) || fail "info of an executable that is no installer"
for line in "version: none" "form description: none (no installer of this system)"; do
  printf '%s\n' "$info" | grep -qxF "$line" || fail "info lacks '$line': $info"
done
"$formtool" --version | grep -qxE 'formtool [0-9]+\.[0-9]+\.[0-9]+' || fail "--version"
# A certificate table at the end of the file: a signed executable.
size=$(wc -c <other.exe)
perl -e '
  open(F, "<:raw", $ARGV[0]) or die; local $/; $b = <F>;
  $pe = unpack("V", substr($b, 0x3C, 4)); $dir = $pe + 24 + 96 + 4 * 8;
  substr($b, $dir, 8) = pack("VV", length($b), 16); print $b, "\xCE" x 16;' "$stub" >signed.exe
refuses "signed.exe: The executable is signed, and its signature would not stay valid (--strip-signature drops it)" \
  --stub signed.exe --description description.bin
"$formtool" stamp --stub signed.exe --description description.bin --strip-signature \
  -o stripped.exe >/dev/null && "$formtool" info stripped.exe | grep -qx 'signed: no' ||
  fail "--strip-signature"
# TFORM1 in a second language, laid out in the resource section's slack:
# Windows would pick one by the user's language, so every command refuses.
/usr/bin/python3 - "$stub" ambiguous.exe <<'PY'
import struct, sys, pefile
pe = pefile.PE(sys.argv[1])
rsrc = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc")
root, rva = rsrc.PointerToRawData, rsrc.VirtualAddress
assert rsrc.Misc_VirtualSize <= 0x180 and rsrc.SizeOfRawData >= 0x1C0
b = bytearray(pe.__data__)
name = next(n for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == 10
            for n in t.directory.entries if str(n.name) == "TFORM1")
first = name.directory.entries[0].struct
b[root + 0x180:root + 0x1C0] = (struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 2) +
    struct.pack("<II", first.Name, first.OffsetToData) + struct.pack("<II", 2052, 0x1A0) +
    struct.pack("<IIII", rva + 0x1B0, 4, 0, 0) + b"TPF0" + bytes(12))
struct.pack_into("<I", b, name.struct.get_file_offset() + 4, 0x80000180)
open(sys.argv[2], "wb").write(b)
PY
ambiguous="ambiguous.exe: The executable carries resource TFORM1 more than once (languages 1033 and 2052): ambiguous, as Windows picks one by the user's language"
refuses "$ambiguous" --stub ambiguous.exe --description description.bin
for command in info dump extract; do
  rm -rf dir && mkdir dir
  set -- "$command" ambiguous.exe
  [ "$command" = extract ] && set -- "$@" dir
  actual=$("$formtool" "$@" 2>&1 >/dev/null) && fail "$command accepted ambiguous.exe"
  [ "$actual" = "formtool $command: $ambiguous" ] ||
    fail "$command: '$actual', expected 'formtool $command: $ambiguous'"
done
[ -z "$(ls dir)" ] || fail "extract wrote files from ambiguous.exe"

# A TLS directory inside the resource section, which stamping writes anew:
# the loader would read its callbacks from the rebuilt tree.
/usr/bin/python3 - "$stub" tls.exe <<'PY'
import struct, sys, pefile
pe = pefile.PE(sys.argv[1])
rsrc = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc")
tls = pe.OPTIONAL_HEADER.DATA_DIRECTORY[9]
b = bytearray(pe.__data__)
struct.pack_into("<II", b, tls.get_file_offset(), rsrc.VirtualAddress + 0x20, 0x18)
open(sys.argv[2], "wb").write(b)
PY
refuses "tls.exe: The executable's TLS directory lies inside its resource section, which stamping writes anew" \
  --stub tls.exe --description description.bin

head -c 300 "$stub" >cut.exe
refuses "cut.exe: Malformed executable: optional header cut short" --stub cut.exe \
  --description description.bin
refuses "table.mb: not an executable" --stub table.mb --description description.bin
printf 'TPF0' >bad-description.bin
refuses "bad-description.bin: Stream read error" --stub "$stub" --description bad-description.bin
"$formtool" info cut.exe >/dev/null 2>&1 && fail "info read a cut executable"

exit $((failures > 0))
