#!/bin/sh
# formtool pack and build with --threads: every count gives the bytes of one
# thread; a count that is no number from 1 on is a usage error.
#   formtool_threads_test.sh FORMTOOL
. "$(dirname "$0")/support/formtool_test.sh"

# Seven chunks and a short one of the tool itself, an input of many kinds.
head -c 250000 "$formtool" >input
"$formtool" pack --threads 1 input one.kw || fail "pack --threads 1"
for threads in 2 3 5; do
  "$formtool" pack --threads $threads input many.kw || fail "pack --threads $threads"
  cmp -s one.kw many.kw || fail "pack --threads $threads differs from one thread"
done
"$formtool" pack input all.kw || fail "pack on every processor"
cmp -s one.kw all.kw || fail "pack on every processor differs from one thread"
"$formtool" unpack one.kw out || fail "unpack"
cmp -s input out || fail "pack then unpack changed the file"

head -c 100000 "$formtool" >module.ime
head -c 70000 input | tail -c 40000 >table.mb
"$formtool" build --threads 1 --ime module.ime --mb table.mb -o one.bin || fail "build --threads 1"
"$formtool" build --ime module.ime --mb table.mb --threads 3 -o three.bin || fail "build --threads 3"
cmp -s one.bin three.bin || fail "build --threads 3 differs from one thread"

for bad in 0 x -1 1x 99999; do
  "$formtool" pack --threads $bad input bad.kw 2>err && fail "pack --threads $bad succeeded"
  [ "$(cat err)" = "usage: formtool pack [--threads N] IN OUT" ] ||
    fail "pack --threads $bad: stderr '$(cat err)'"
  [ -e bad.kw ] && fail "pack --threads $bad left bad.kw"
done
"$formtool" pack input bad.kw --threads 2>/dev/null && fail "pack with --threads and no count"

[ "$failures" -eq 0 ]
