#!/bin/sh
# What formtool prints of a file that is not to be trusted: every text that
# reaches standard output or standard error from a file, by any road, reaches
# it with nothing that would drive a terminal or make a name read as another
# (C0 and C1 controls, in UTF-8 or as raw bytes, bidirectional overrides and
# isolates, invisible format characters), each escaped, and the rest of the
# text as it was. And binary output is never sent to a terminal unless
# --force asks for it.
#   formtool_terminal_test.sh FORMTOOL SEED_DIR
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
seeds=$2
# The descriptions' lengths count bytes.
export LC_ALL=C

# expect_error WHAT EXPECTED COMMAND ARGS...: formtool COMMAND ARGS fails with
# the one line "formtool COMMAND: EXPECTED" on standard error.
expect_error() {
  what=$1 expected="formtool $3: $2"
  shift 2
  "$formtool" "$@" >/dev/null 2>err && fail "$what: accepted"
  [ "$(wc -l <err)" -eq 1 ] && [ "$(cat err)" = "$expected" ] ||
    fail "$what: '$(cat err)', expected '$expected'"
}

# evil_class BYTES: evil.desc, whose one component's class is BYTES (printf).
evil_class() {
  { printf 'TPF0'; s TForm1; s Form1; printf '\000'; s "$(printf "$1")"; s Evil
    printf '\000\000\000'; } >evil.desc
}

# The form reader's road: the class of a component, quoted in its message.
# Each row: what, the name's bytes (printf), the name as shown.
while IFS='|' read -r what bytes shown; do
  evil_class "TEvil$bytes"
  expect_error "$what" "evil.desc: Class TEvil$shown not found" info evil.desc
done <<'ROWS'
raw CSI clearing the screen|\2332J\23331m|\x9B2J\x9B31m
every raw byte 0x80 to 0x9F|\200\201\217\237|\x80\x81\x8F\x9F
C1 in UTF-8 (CSI, NEL)|\302\233\302\205|\u009B\u0085
right-to-left override|\342\200\256gpj.exe|\u202Egpj.exe
isolates|\342\201\246\342\201\247\342\201\250\342\201\251|\u2066\u2067\u2068\u2069
marks and embeddings|\342\200\216\342\200\217\342\200\252\342\200\254|\u200E\u200F\u202A\u202C
zero width space, separators, byte order mark|\342\200\213\342\200\250\342\200\251\357\273\277|\u200B\u2028\u2029\uFEFF
Arabic letter mark|\330\234|\u061C
C0 controls, a line break among them|\033]0;x\007\n\r|\x1B]0;x\x07\x0A\x0D
ROWS

# What stays as it was: printable UTF-8, and bytes from 0xA0 on that are no
# part of valid UTF-8 (code page 936 text, say); a surrogate or an overlong
# form is taken byte by byte.
evil_class 'T\351\233\273\326\320'
expect_error "printable UTF-8 and code page 936" \
  "$(printf 'evil.desc: Class T\351\233\273\326\320 not found')" info evil.desc
evil_class 'T\355\240\200\340\202\233'
expect_error "a surrogate and an overlong C1" \
  "$(printf 'evil.desc: Class T\355\240')\\x80$(printf '\340')\\x82\\x9B not found" info evil.desc

# The file source's road: an Extension leading out of the temporary
# directory, refused with the name it would make, quoted in the reader's message.
{ printf 'TPF0'; s TForm1; s Form1; printf '\000'; s TFileSource; s FileSource1
  s Extension; printf '\006'; s "$(printf '/\342\200\256\302\233')"; s FileData
  printf '\012\007\000\000\000\003\000\000\000abc\000\000\000'; } >extension.desc
"$formtool" info extension.desc >/dev/null 2>err && fail "extension: accepted"
case $(cat err) in
  "formtool info: extension.desc: Error reading FileSource1.FileData: "*": the name ~fs"*'0/\u202E\u009B would leave its directory') ;;
  *) fail "extension: '$(cat err)'" ;;
esac

# The executable reader's road: a section's name, quoted in its message.
/usr/bin/python3 - "$seeds/pe32-gui-tform1-manifest" section.exe <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", b, 0x3C)[0]
table = pe + 24 + struct.unpack_from("<H", b, pe + 20)[0]
b[table:table + 8] = b"\x9b2J\xe2\x80\xae\x1b."
struct.pack_into("<I", b, table + 20, 0xFFFFFF00)
open(sys.argv[2], "wb").write(b)
PY
for command in info dump; do
  expect_error "section name, $command" \
    'section.exe: Malformed executable: section \x9B2J\u202E\x1B. lies outside the file' \
    $command section.exe
done

# on_terminal OUT ARGS...: formtool ARGS with its standard output on a
# terminal (a pseudo-terminal in raw mode, so that bytes pass unchanged),
# what reaches the terminal in OUT, standard error in err; its exit status.
on_terminal() {
  /usr/bin/python3 - "$@" 2>err <<'PY'
import os, subprocess, sys, tty
master, slave = os.openpty()
tty.setraw(slave)
child = subprocess.Popen(sys.argv[2:], stdout=slave)
os.close(slave)
received = b""
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:  # EIO: every end of the terminal's other side closed
        break
    if not chunk:
        break
    received += chunk
open(sys.argv[1], "wb").write(received)
sys.exit(child.wait())
PY
}
head -c 40000 /dev/urandom >input
cp "$seeds/pe32-gui-tform1-manifest" stub.exe
"$formtool" pack input input.kw && "$formtool" block-compress evil.desc evil.block &&
  "$formtool" build --ime evil.desc --mb input -o built.desc &&
  "$formtool" stamp --stub stub.exe --description built.desc -o stamped.exe >/dev/null ||
  fail "the outputs to compare with"
refusal="standard output is a terminal: binary output is not written to one unless --force is given"
# Each row: what standard output should receive with --force, the arguments.
while IFS='|' read -r expected args; do
  command=${args%% *}
  # shellcheck disable=SC2086
  on_terminal screen "$formtool" $args
  status=$?
  [ "$status" -eq 1 ] && [ "$(cat err)" = "formtool $command: $refusal" ] && [ ! -s screen ] ||
    fail "$args to a terminal: exit $status, '$(cat err)', $(wc -c <screen) bytes on it"
  # shellcheck disable=SC2086
  on_terminal screen "$formtool" $args --force || fail "$args --force to a terminal: $(cat err)"
  cmp -s screen "$expected" || fail "$args --force: the terminal did not receive $expected"
done <<'ROWS'
input.kw|pack input -
input|unpack input.kw -
input|unpack input.kw /dev/stdout
evil.block|block-compress evil.desc -
evil.desc|block-expand evil.block -
built.desc|build --ime evil.desc --mb input -o -
stamped.exe|stamp --stub stub.exe --description built.desc -o -
ROWS
# Text is still printed there.
on_terminal screen "$formtool" info built.desc || fail "info to a terminal: $(cat err)"
grep -q '^carried files:' screen || fail "info to a terminal printed '$(cat screen)'"

exit $((failures > 0))
