#!/bin/sh
# formtool verify's verdict by exit status alone (0 sound, 1 not, with the
# reason, 2 a usage error), and the JSON of info and verify read back by a
# parser: its keys, the digests and sizes against sha256sum and wc, and
# texts of a description that no JSON could hold as they are (quotes,
# backslashes, control bytes, bytes of no code page), which must still give
# a document that parses, in ASCII. Signed installers are the signing test's.
#   formtool_verify_test.sh FORMTOOL SEED_DIR
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
seeds=$2
# The descriptions' lengths count bytes.
export LC_ALL=C

head -c 3000 /dev/urandom >table.mb
printf 'an input-method module' >module.ime
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build"
cp "$seeds/pe32plus-gui-tform1-manifest" stub.exe
"$formtool" stamp --stub stub.exe --description description.bin -o installer.exe >/dev/null ||
  fail "stamp"
# The name TFORM1 spelt otherwise: an executable, but no installer.
perl -pe 's/T\0F\0O\0R\0M\x001\0/T\0F\0O\0R\0M\x002\0/' stub.exe >other.exe
printf '\177ELF\002\001\001\000' >program

form() { printf 'TPF0'; s TForm1; s Form1; printf '\000'; }
# source NAME EXTENSION LENGTH: a file source carrying "abc" stored, its
# stated length LENGTH (an octal escape).
source() {
  s TFileSource; s "$1"; s Extension; printf '\006'; s "$2"; s Store; printf '\011'
  s FileData; printf "\\012\\007\\000\\000\\000\\$3\\000\\000\\000abc\\000\\000"
}
{ form; source FileSource1 .IME 003; printf '\000'; } >abc.bin
{ form; source FileSource1 .IME 005; printf '\000'; } >short.bin
# A compressed stream whose signature is damaged.
LC_ALL=C sed '0,/KWZR10/s//KWZR1X/' description.bin >payload.bin
head -c 100 description.bin >cut.bin

# verdict STATUS STDOUT STDERR ARGS...: formtool verify ARGS exits STATUS with
# exactly these on standard output and standard error.
verdict() {
  want_status=$1 want_out=$2 want_err=$3
  shift 3
  "$formtool" verify "$@" >out 2>err
  status=$?
  [ "$status" -eq "$want_status" ] || fail "verify $*: exit $status, wanted $want_status"
  [ "$(cat out)" = "$want_out" ] || fail "verify $*: stdout '$(cat out)', wanted '$want_out'"
  [ "$(cat err)" = "$want_err" ] || fail "verify $*: stderr '$(cat err)', wanted '$want_err'"
}
sound="sound: the form description reads and its 2 carried files expand to the stated size; not signed"
verdict 0 "description.bin: $sound" "" description.bin
verdict 0 "installer.exe: $sound" "" installer.exe
verdict 0 "abc.bin: sound: the form description reads and its 1 carried file expands to the stated size; not signed" "" abc.bin
while IFS='|' read -r reason args; do
  # shellcheck disable=SC2086
  verdict 1 "" "formtool verify: $reason" $args
done <<'CASES'
description.bin: not signed, and --require-signature was given|--require-signature description.bin
installer.exe: not signed, and --require-signature was given|installer.exe --require-signature
other.exe: not an installer: the executable carries no RCDATA TFORM1|other.exe
short.bin: Error reading FileSource1.FileData: Stream read error|short.bin
payload.bin: Error reading FileSource1.FileData: Wrong file type|payload.bin
cut.bin: Stream read error|cut.bin
program: Invalid stream format: not an installer or a form description|program
Cannot open file missing: No such file or directory|missing
CASES
usage="usage: formtool verify [--require-signature] [--json] FILE"
while IFS='|' read -r problem args; do
  # shellcheck disable=SC2086
  verdict 2 "" "formtool verify: $problem
$usage" $args
done <<'CASES'
too few arguments (1 wanted, 0 given)|
too few arguments (1 wanted, 0 given)|--json
unknown option '--require-signatures'|--require-signatures description.bin
unexpected argument 'installer.exe'|description.bin installer.exe
CASES

# A description whose names hold what JSON must escape: a quote, a
# backslash, control bytes, a byte that no code page 936 text holds; and one
# in code page 936 ("码表").
evil=$(printf 'Q"uo\\te\001\037\177\377\200')
{ form; source "$evil" .IME 003; source "$(printf '\302\353\261\355')" .MB 003
  source "$(printf 'tab\there\033')" .IME 003; printf '\000'; } >evil.bin

# json_check FILE ARGS...: formtool ARGS prints on standard output an ASCII
# document that python's json reads; then the python on standard input runs
# with it as `d`, and with FILE's bytes, its SHA-256 and the expected
# digests of module.ime and table.mb at hand; it prints what is wrong.
json_check() {
  file=$1
  shift
  "$formtool" "$@" >json 2>err
  echo $? >json.status
  /usr/bin/python3 -c '
import hashlib, json, sys
raw = open("json", "rb").read()
try:
    raw.decode("ascii")
except UnicodeDecodeError as error:
    print("not ASCII:", error)
d = json.loads(raw)
data = open(sys.argv[1], "rb").read() if sys.argv[1] != "-" else b""
sha = lambda b: hashlib.sha256(b).hexdigest()
module = sha(open("module.ime", "rb").read())
table = sha(open("table.mb", "rb").read())
exec(sys.stdin.read())
' "$file" >problems 2>&1 || [ -s problems ] || echo "python failed" >problems
  [ -s problems ] && fail "$*: $(cat problems)
$(cat json)"
}

# The installer: everything info says, checked against other tools.
json_check installer.exe info --json installer.exe <<'PY'
description = open("description.bin", "rb").read()
keys = ["file", "kind", "size", "sha256", "executable", "description"]
if list(d) != keys: print("keys", list(d))
if d["file"] != "installer.exe" or d["kind"] != "installer": print(d["file"], d["kind"])
if d["size"] != len(data) or d["sha256"] != sha(data): print("size or digest", d["size"], d["sha256"])
x = d["executable"]
want = {"format": "PE32+", "machine": "x86-64", "machine_code": 0x8664, "subsystem": "Windows GUI",
        "subsystem_code": 2, "signature": None, "version": None,
        "execution_level": "requireAdministrator"}
for key, value in want.items():
    if x[key] != value: print(key, x[key])
if list(x) != ["format", "machine", "machine_code", "subsystem", "subsystem_code", "signature",
               "version", "resources", "execution_level"]: print("executable keys", list(x))
rcdata = [r for r in x["resources"] if r["type"] == "RCDATA" and r["name"] == "TFORM1"]
if len(rcdata) != 1 or rcdata[0]["size"] != len(description): print("resources", x["resources"])
if not any(r["type"] == "MANIFEST" and r["name"] == "#1" for r in x["resources"]):
    print("no manifest", x["resources"])
desc = d["description"]
if desc["size"] != len(description) or desc["sha256"] != sha(description): print("description", desc)
want = [{"component": "FileSource1", "name": "FileSource1.IME", "name_hex": b"FileSource1.IME".hex(),
         "size": 22, "sha256": module, "installed_as": "quorv07.ime"},
        {"component": "FileSource2", "name": "FileSource2.MB", "name_hex": b"FileSource2.MB".hex(),
         "size": 3000, "sha256": table, "installed_as": "quorv07.mb"}]
if desc["carried_files"] != want: print("carried", desc["carried_files"])
PY

# A version resource in place of the manifest, its one string a line break,
# a quote, a backslash and a character beyond U+FFFF: given back as they
# are, though info shows them escaped.
/usr/bin/python3 - stub.exe versioned.exe <<'PY'
import struct, sys, pefile
pe = pefile.PE(sys.argv[1])
b = bytearray(pe.__data__)
def block(key, value, value_length, kind, children=()):
    out = bytearray(6) + (key + "\0").encode("utf-16-le")
    for part in (value,) + tuple(children):
        while len(out) % 4: out += b"\0"
        out += part
    struct.pack_into("<HHH", out, 0, len(out), value_length, kind)
    return bytes(out)
def text(key, value):
    units = (value + "\0").encode("utf-16-le")
    return block(key, units, len(units) // 2, 1)
fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10002, 0x30004, 0x50006, 0x70008, *[0] * 7)
table = block("040904B0", b"", 0, 1, (text("C", '\n"\\\U0001F600'),))
version = block("VS_VERSION_INFO", fixed, 52, 0, (block("StringFileInfo", b"", 0, 1, (table,)),))
manifest = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == 24)
data = manifest.directory.entries[0].directory.entries[0].data.struct
assert len(version) <= data.Size, len(version)
at = pe.get_offset_from_rva(data.OffsetToData)
b[at:at + data.Size] = version + bytes(data.Size - len(version))
struct.pack_into("<I", b, data.get_file_offset() + 4, len(version))
struct.pack_into("<I", b, manifest.struct.get_file_offset(), 16)
open(sys.argv[2], "wb").write(b)
PY
json_check versioned.exe info --json versioned.exe <<'PY'
want = {"file_version": "1.2.3.4", "product_version": "5.6.7.8",
        "strings": [{"key": "C", "value": '\n"\\\U0001F600'}]}
if d["executable"]["version"] != want: print("version", d["executable"]["version"])
if [r["type"] for r in d["executable"]["resources"]] != ["RCDATA", "VERSION"]: print(d["executable"])
if d["executable"]["execution_level"] is not None: print("level", d["executable"]["execution_level"])
PY
"$formtool" info versioned.exe | grep -qxF "$(printf '  C: \\u000A"\\u005C\360\237\230\200')" ||
  fail "info versioned.exe: $("$formtool" info versioned.exe)"

json_check description.bin info --json description.bin <<'PY'
if d["kind"] != "description" or d["executable"] is not None: print(d["kind"], d["executable"])
if d["description"]["sha256"] != sha(data): print("description digest", d["description"])
if [f["sha256"] for f in d["description"]["carried_files"]] != [module, table]: print(d["description"])
PY

json_check other.exe info --json other.exe <<'PY'
if d["kind"] != "executable" or d["description"] is not None: print(d["kind"], d["description"])
if d["executable"]["machine"] != "x86-64": print(d["executable"])
PY

json_check evil.bin info --json evil.bin <<'PY'
files = d["description"]["carried_files"]
# A name that converts from code page 936 is given whole, its control
# characters escaped; one that does not keeps its ASCII, every other byte
# standing as U+FFFD. name_hex gives the bytes exactly.
evil = b'Q"uo\\te\x01\x1f\x7f\xff\x80'
want = [('Q"uo\\te\x01\x1f\x7f\ufffd\ufffd', evil, ".IME"),
        ("码表", "码表".encode("gbk"), ".MB"),
        ("tab\there\x1b", b"tab\there\x1b", ".IME")]
if len(files) != len(want): print("files", files)
for f, (component, name, extension) in zip(files, want):
    if f["component"] != component: print("component", repr(f["component"]))
    if f["name"] != component + extension: print("name", repr(f["name"]))
    if bytes.fromhex(f["name_hex"]) != name + extension.encode(): print("name_hex", f["name_hex"])
    if f["size"] != 3 or f["sha256"] != sha(b"abc"): print("content", f)
PY
# The same names through verify --json.
json_check evil.bin verify --json evil.bin <<'PY'
if d["sound"] is not True or d["reason"] is not None: print(d["sound"], d["reason"])
if d["description"]["carried_files"][1]["component"] != "码表": print(d["description"])
PY
[ "$(cat json.status)" -eq 0 ] || fail "verify --json evil.bin: exit $(cat json.status)"

# A verdict against: the reason in the document and on standard error, the
# status the same as without --json.
json_check installer.exe verify --json --require-signature installer.exe <<'PY'
if d["sound"] is not False: print("sound", d["sound"])
if d["reason"] != "installer.exe: not signed, and --require-signature was given": print(d["reason"])
if d["kind"] != "installer" or d["sha256"] != sha(data): print(d["kind"], d["sha256"])
PY
[ "$(cat json.status)" -eq 1 ] || fail "verify --json --require-signature: exit $(cat json.status)"
[ "$(cat err)" = "formtool verify: installer.exe: not signed, and --require-signature was given" ] ||
  fail "verify --json --require-signature: stderr '$(cat err)'"
# A file that does not read says no more than that.
json_check - verify --json short.bin <<'PY'
if d != {"file": "short.bin", "sound": False,
         "reason": "short.bin: Error reading FileSource1.FileData: Stream read error"}: print(d)
PY
[ "$(cat json.status)" -eq 1 ] || fail "verify --json short.bin: exit $(cat json.status)"
# A path that is no UTF-8 still gives JSON: the byte stands as U+FFFD.
cp description.bin "$(printf 'd\377.bin')"
json_check - verify --json "$(printf 'd\377.bin')" <<'PY'
if d["file"] != "d\ufffd.bin" or d["sound"] is not True: print(d["file"], d["sound"])
PY

[ "$failures" -eq 0 ] || exit 1
echo "formtool verify: verdicts by status; info and verify JSON read by a parser"
