#!/bin/sh
# formtool end to end on inputs of every kind: each authoring command carries
# exactly the bytes of a regular file, a pipe, a /proc file (which reports a
# size of 0) and an empty file, pack also those of a file too big to be read
# whole first, and the reading commands take a pipe as they take a file.
#   formtool_input_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

# Some text, some repetition: a few kilobytes that compress.
i=0
while [ $i -lt 200 ]; do echo "line $i of the sample, line $i of the sample"; i=$((i + 1)); done >sample
printf 'the code table' >table

# run KIND ARGS...: formtool ARGS, with the bytes of `expected` on standard
# input when KIND is a pipe.
run() {
  if [ "$1" = pipe ]; then
    shift
    cat expected | "$formtool" "$@"
  else
    shift
    "$formtool" "$@" </dev/null
  fi
}

# kind, the input path, the file whose bytes it gives
for row in "file expected sample" "pipe /dev/stdin sample" "proc /proc/version /proc/version" \
           "empty expected /dev/null"; do
  set -- $row
  kind=$1 input=$2
  cat "$3" >expected
  run $kind pack "$input" $kind.kw 2>err || fail "pack $kind: exit $?: $(cat err)"
  "$formtool" unpack $kind.kw $kind.out && cmp -s expected $kind.out || fail "pack $kind: bytes differ"
  run $kind block-compress "$input" $kind.block 2>err || fail "block-compress $kind: $(cat err)"
  "$formtool" block-expand $kind.block $kind.out && cmp -s expected $kind.out ||
    fail "block-compress $kind: bytes differ"
  for form in "" --stored; do
    run $kind build --ime "$input" --mb table $form -o $kind.bin 2>err ||
      fail "build $form $kind: $(cat err)"
    rm -rf dir && mkdir dir && "$formtool" extract $kind.bin dir &&
      cmp -s expected dir/FileSource1.IME && cmp -s table dir/FileSource2.MB ||
      fail "build $form $kind: the description does not carry the file"
  done
done

# A file of more than a mebibyte is packed as it is read, not read whole
# first: the same bytes as through a pipe, which is read whole.
seq 1 200000 >big
"$formtool" pack big big.kw 2>err || fail "pack a big file: $(cat err)"
cat big | "$formtool" pack /dev/stdin piped-big.kw 2>err || fail "pack a big pipe: $(cat err)"
"$formtool" unpack big.kw big.out && cmp -s big big.out && cmp -s big.kw piped-big.kw ||
  fail "pack a big file: bytes differ"

# The reading commands, on a pipe.
"$formtool" pack sample sample.kw
"$formtool" build --ime sample --mb table -o sample.bin
"$formtool" dump sample.bin >dumped
cat sample.kw | "$formtool" unpack /dev/stdin piped.out 2>err && cmp -s sample piped.out ||
  fail "unpack from a pipe: $(cat err)"
cat sample.bin | "$formtool" dump /dev/stdin >piped.dump 2>err && cmp -s dumped piped.dump ||
  fail "dump from a pipe: $(cat err)"
rm -rf dir && mkdir dir
cat sample.bin | "$formtool" extract /dev/stdin dir 2>err && cmp -s sample dir/FileSource1.IME ||
  fail "extract from a pipe: $(cat err)"

[ "$failures" -eq 0 ] || exit 1
echo "formtool inputs: all kinds carried whole"
