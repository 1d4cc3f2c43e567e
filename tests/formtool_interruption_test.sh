#!/bin/sh
# formtool ended from outside while it writes an output: each signal that
# ends a run leaves neither the partial output (its temporary file beside the
# target) nor a temporary file of a description being read, and the shell
# sees the signal's own status; a file-size limit is an ordinary write error,
# with exit status 1 and the reason. A run waits only for a file to appear or
# a process to stop, never for a time to pass.
#   formtool_interruption_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

# The numbers of the signals, for the status that the shell sees.
signal_number() {
  case $1 in
    HUP) echo 1 ;; INT) echo 2 ;; QUIT) echo 3 ;; USR1) echo 10 ;; USR2) echo 12 ;;
    PIPE) echo 13 ;; ALRM) echo 14 ;; TERM) echo 15 ;; XCPU) echo 24 ;;
  esac
}
# SIGQUIT and SIGXCPU would leave a core dump of each run they end.
ulimit -c 0

# The state of process $1: T when stopped, Z when it has ended.
state() { sed 's/.*) //' "/proc/$1/stat" | cut -c1; }
stopped_or_ended() { case $(state "$1") in T | Z) true ;; *) false ;; esac; }
# formtool with every signal at its default action, whatever this shell
# ignores (a background command ignores SIGINT); env execs it, so that $! is
# its process.
defaults="env --default-signal"

# The stream that unpack reads from a pipe: it writes the first part of the
# output and then waits for the rest, which never comes, until the signal.
head -c 2000000 /dev/urandom >random
"$formtool" pack random random.kw || fail "pack random: exit $?"
mkfifo fifo

# Killed mid-write while the rest of the input is awaited.
for signal in TERM INT HUP PIPE QUIT ALRM USR1 USR2 XCPU; do
  rm -rf out && mkdir out
  $defaults "$formtool" unpack fifo out/unpacked 2>err &
  pid=$!
  exec 3>fifo
  head -c 500000 random.kw >&3
  wait_for test -s out/unpacked.formtool-0 || fail "unpack $signal: no partial output appeared"
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  exec 3>&-
  [ "$status" -eq $((128 + $(signal_number "$signal"))) ] ||
    fail "unpack $signal: exit $status, wanted 128 + SIG$signal"
  [ -s err ] && fail "unpack $signal: stderr: $(cat err)"
  expect_nothing_left out "unpack killed by SIG$signal"
done

# pack and build compress a large input while they write; each run is
# stopped once its output is being written, so that the signal finds it
# there. A run that is done before it can be stopped proves nothing and is
# repeated, up to a few times.
head -c 48000000 /dev/urandom >large
for signal in TERM INT; do
  for command in pack build; do
    caught=
    for attempt in 1 2 3 4 5; do
      rm -rf out && mkdir out
      case $command in
        pack) $defaults "$formtool" pack large out/result 2>err & ;;
        build) $defaults "$formtool" build --ime large --mb large -o out/result 2>err & ;;
      esac
      pid=$!
      wait_for test -e out/result.formtool-0 -o -e out/result
      kill -s STOP "$pid"
      if wait_for stopped_or_ended "$pid" && [ "$(state "$pid")" = T ] &&
        [ -e out/result.formtool-0 ] && [ ! -e out/result ]; then
        caught=yes
        kill -s "$signal" "$pid"
        kill -s CONT "$pid"
      fi
      wait "$pid"
      status=$?
      [ -n "$caught" ] && break
    done
    [ -n "$caught" ] || { fail "$command: never caught writing its output"; continue; }
    [ "$status" -eq $((128 + $(signal_number "$signal"))) ] ||
      fail "$command $signal: exit $status, wanted 128 + SIG$signal"
    [ -s err ] && fail "$command $signal: stderr: $(cat err)"
    expect_nothing_left out "$command killed by SIG$signal"
  done
done
rm -f large

# A file-size limit with SIGXFSZ at its default action, as a shell leaves
# it: the write that passes the limit fails, and the temporary file goes.
# The description's temporary files in TMPDIR are written past the limit as
# well when the description carries more than it allows.
printf 'module' >small.ime
"$formtool" build --ime random --mb small.ime -o large.bin || fail "build large.bin: exit $?"
mkdir temp
limited() {
  (ulimit -f 100; TMPDIR=$PWD/temp exec $defaults "$formtool" "$@") 2>err
}
for case in "pack random out/result|out/result: Stream write error: File too large" \
            "unpack random.kw out/result|out/result: Stream write error: File too large" \
            "build --ime random --mb random -o out/result|out/result: Stream write error: File too large" \
            "extract large.bin out|large.bin: Error reading FileSource1.FileData: Stream write error: $PWD/temp/~fs*.IME: File too large" \
            "info large.bin|large.bin: Error reading FileSource1.FileData: Stream write error: $PWD/temp/~fs*.IME: File too large"; do
  args=${case%%|*} want="formtool ${case%% *}: ${case#*|}"
  rm -rf out && mkdir out
  # shellcheck disable=SC2086
  limited $args >/dev/null
  status=$?
  [ "$status" -eq 1 ] || fail "$args under a file-size limit: exit $status, wanted 1"
  # shellcheck disable=SC2254
  case $(cat err) in
    $want) ;;
    *) fail "$args under a file-size limit: stderr '$(cat err)', wanted '$want'" ;;
  esac
  expect_nothing_left out "$args under a file-size limit"
  expect_nothing_left temp "$args under a file-size limit (TMPDIR)"
done

# extract into a DIR it makes is all or none under a signal too: ended while
# it puts its files in place, it leaves neither them nor DIR. A description
# of 1,500 carried files keeps it renaming long enough to be caught there;
# it holds two descriptors a file (the temporary file and the output), so
# fewer where the limit cannot be raised for that.
ulimit -n 4096 2>/dev/null
carried=1500
[ "$(ulimit -n)" = unlimited ] || [ "$(ulimit -n)" -ge 3200 ] || carried=$((($(ulimit -n) - 64) / 2))
{ printf 'TPF0'; s TForm1; s Form1; printf '\000'
  i=0
  while [ "$i" -lt "$carried" ]; do
    s TFileSource; s "F$i"; s Store; printf '\011'
    s FileData; printf '\012\007\000\000\000\003\000\000\000abc\000\000'
    i=$((i + 1))
  done
  printf '\000'; } >many.bin
placed_one() { ls out/dir 2>/dev/null | grep -qv '\.formtool-'; }
for signal in TERM INT; do
  caught=
  for attempt in 1 2 3 4 5; do
    rm -rf out && mkdir out
    TMPDIR=$PWD/out $defaults "$formtool" extract many.bin out/dir 2>err &
    pid=$!
    wait_for placed_one
    kill -s "$signal" "$pid" 2>/dev/null && caught=yes
    wait "$pid"
    status=$?
    [ -n "$caught" ] && [ "$status" -ne 0 ] && break
    caught=
  done
  [ -n "$caught" ] || { fail "extract: never caught placing its files"; continue; }
  [ "$status" -eq $((128 + $(signal_number "$signal"))) ] ||
    fail "extract $signal: exit $status, wanted 128 + SIG$signal"
  expect_nothing_left out "extract killed by SIG$signal while placing its files"
done

[ "$failures" -eq 0 ] || exit 1
echo "formtool interrupted: nothing left, the conventional status"
