#!/bin/sh
# formtool pack, build and stamp with --threads: every count, and none (every
# processor), gives the bytes of one thread, wherever the option stands; a
# count that is no number from 1 to 999 is a usage error that says so,
# whichever command is given it. The stub that stamp writes into is one of the PE reader's seeds.
#   formtool_threads_test.sh FORMTOOL SEED_DIR
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
cp "$2/pe32-gui-tform1-manifest" stub.exe || fail "no stub among the seeds in $2"

# Seven chunks and a short one of the tool itself, an input of many kinds;
# the module and the code table are several chunks each as well.
head -c 250000 "$formtool" >input
head -c 200000 "$formtool" >module.ime
head -c 70000 input | tail -c 40000 >table.mb

# produce COMMAND ARGUMENTS OUT BEFORE AFTER: runs COMMAND with ARGUMENTS,
# OUT in place of the word OUT, the options BEFORE in front of them and AFTER
# behind; standard error is left in err.
produce() {
  set -- "$1" "$(echo "$2" | sed "s/OUT/$3/")" "$4" "$5"
  # shellcheck disable=SC2086
  "$formtool" "$1" $3 $2 $4 >/dev/null 2>err
}

# COMMAND|ARGUMENTS|USAGE: the command's arguments but --threads, OUT
# standing for its output, and the usage it answers a bad count with.
while IFS='|' read -r name args usage; do
  produce "$name" "$args" one.out "--threads 1" "" || fail "$name --threads 1: $(cat err)"
  # 65 is more than the stream ever uses: taken as the most there is, up to
  # the most that is taken, 999.
  for threads in 2 3 5 64 65 999; do
    rm -f many.out
    produce "$name" "$args" many.out "--threads $threads" "" ||
      fail "$name --threads $threads: $(cat err)"
    cmp -s one.out many.out || fail "$name --threads $threads differs from one thread"
  done
  rm -f many.out
  produce "$name" "$args" many.out "" "--threads 4" || fail "$name ... --threads 4: $(cat err)"
  cmp -s one.out many.out || fail "$name with --threads 4 last differs from one thread"
  rm -f many.out
  produce "$name" "$args" many.out "" "" || fail "$name on every processor: $(cat err)"
  cmp -s one.out many.out || fail "$name on every processor differs from one thread"

  for bad in "--threads 0" "--threads x" "--threads -1" "--threads 1x" "--threads 1000" \
      "--threads 99999" --threads; do
    produce "$name" "$args" bad.out "" "$bad"
    status=$?
    [ $status -eq 2 ] || fail "$name $bad: exit $status, wanted 2"
    case "$bad" in
      --threads) problem="option '--threads' needs a value" ;;
      *) problem="--threads takes a number from 1 to 999, not '${bad#--threads }'" ;;
    esac
    [ "$(cat err)" = "formtool $name: $problem
$usage" ] || fail "$name $bad: stderr '$(cat err)'"
    [ -e bad.out ] && fail "$name $bad left bad.out"
  done
  [ "$name" = stamp ] && stamp_usage=$usage
done <<'CASES'
pack|input OUT|usage: formtool pack [--threads N] [--force] IN OUT
build|--ime module.ime --mb table.mb -o OUT|usage: formtool build --ime FILE --mb FILE [--stored] [--threads N] [--force] -o OUT
stamp|--stub stub.exe --ime module.ime --mb table.mb -o OUT|usage: formtool stamp --stub EXE (--description FILE | --ime FILE --mb FILE [--stored] [--threads N]) [--file-version A.B.C.D] [--product-version A.B.C.D] [--strip-signature] [--force] -o OUT
CASES

"$formtool" pack --threads 3 input packed.kw && "$formtool" unpack packed.kw out ||
  fail "pack then unpack"
cmp -s input out || fail "pack then unpack changed the file"

# The threads are how the description is packed: a stamp that takes it from
# a file has none to choose, as it has no --stored.
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build"
"$formtool" stamp --stub stub.exe --description description.bin --threads 2 -o bad.exe 2>err &&
  fail "stamp --description with --threads succeeded"
[ "$(cat err)" = "formtool stamp: --stored and --threads shape a description built here, not a --description
$stamp_usage" ] ||
  fail "stamp --description with --threads: stderr '$(cat err)'"
[ -e bad.exe ] && fail "stamp --description with --threads left bad.exe"

[ "$failures" -eq 0 ]
