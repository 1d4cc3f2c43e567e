#!/bin/sh
# formtool's codec commands end to end: round trips, exact bytes, and failures
# that must give exit status 1 (2 for a usage error), the message on stderr
# and no output file.
#   formtool_codec_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

hex() { od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# expect_ok ARGS...: the command succeeds and prints nothing on stderr.
expect_ok() {
  "$formtool" "$@" 2>err || fail "$*: exit $?"
  [ -s err ] && fail "$*: stderr: $(cat err)"
}

# expect_error MESSAGE OUT COMMAND ARGS...: exit 1, exactly "formtool
# COMMAND: MESSAGE" on stderr, no OUT; expect_status_error STATUS MESSAGE OUT
# ARGS... the same with exit STATUS and exactly MESSAGE.
expect_error() {
  _message="formtool $3: $1" _out=$2
  shift 2
  expect_status_error 1 "$_message" "$_out" "$@"
}
expect_status_error() {
  wanted=$1 message=$2 out=$3
  shift 3
  "$formtool" "$@" 2>err
  status=$?
  [ "$status" -eq "$wanted" ] || fail "$*: exit $status, wanted $wanted"
  [ "$(cat err)" = "$message" ] || fail "$*: stderr '$(cat err)', wanted '$message'"
  [ -e "$out" ] && fail "$*: $out left behind"
  rm -f "$out"
}

printf 'abcabcabcabc' >abc
expect_ok pack abc abc.kw
[ "$(hex abc.kw)" = "4b 57 5a 52 31 30 0c 00 00 00 08 00 00 00 40 10 00 61 62 63 00 36" ] ||
  fail "pack abc: $(hex abc.kw)"
expect_ok block-compress abc abc.block
[ "$(hex abc.block)" = "40 10 00 61 62 63 00 36" ] || fail "block-compress abc: $(hex abc.block)"
expect_ok block-expand abc.block abc.expanded
cmp -s abc abc.expanded || fail "block-expand abc"

# Several chunks: the tool itself is larger than one chunk.
cp "$formtool" input
expect_ok pack input input.kw
expect_ok unpack input.kw input.out
cmp -s input input.out || fail "pack then unpack changed the file"

: >empty
expect_ok pack empty empty.kw
[ "$(hex empty.kw)" = "4b 57 5a 52 31 30 00 00 00 00" ] || fail "pack empty: $(hex empty.kw)"

expect_error "abc: Wrong file type: not a KWZR10 stream (as pack writes)" out unpack abc out
head -c $(($(wc -c <input.kw) - 1)) input.kw >truncated.kw
expect_error "truncated.kw: Stream read error" out unpack truncated.kw out
expect_error "Cannot open file missing: No such file or directory" out unpack missing out
head -c 32784 input >long
expect_error "long is longer than one chunk (32783 bytes)" out block-compress long out
printf '\100\200\000\000\020' >corrupt.block
expect_error "corrupt.block: Corrupt compressed block" out block-expand corrupt.block out
expect_status_error 2 "formtool pack: too few arguments (2 wanted, 1 given)
usage: formtool pack [--threads N] [--force] IN OUT" out pack abc
# A file past the stream's 32-bit count is refused before a byte of it is
# read (sparse: it takes no room).
truncate -s 2147483648 huge
expect_error "huge is too large to pack" out pack huge out
rm -f huge

"$formtool" --help >help || fail "--help: exit $?"
for command in "pack \[--threads N\] \[--force\] IN OUT" "unpack \[--force\] IN OUT" \
  "block-compress \[--force\] IN OUT" "block-expand \[--force\] IN OUT"; do
  grep -q "formtool $command" help || fail "--help lacks $command"
done

[ "$failures" -eq 0 ] || exit 1
echo "formtool codec commands: all checks passed"
