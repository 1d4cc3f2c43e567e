#!/bin/sh
# formtool.exe ended by Ctrl+C under Wine while it writes an output: the
# partial output (its temporary file beside the target) goes, and the run
# ends with the code of a console program ended that way
# (STATUS_CONTROL_C_EXIT, whose low byte a POSIX parent sees: 58). Wine turns
# SIGINT to the program's process into the console's CTRL_C_EVENT.
#
# unpack reads its stream from a named pipe: it writes the first part of the
# output and then waits for the rest, which comes only after Ctrl+C. Every
# wait is for a file to appear or a process to end, bounded.
#   formtool_interruption_test.sh WINE_EXEC FORMTOOL_EXE NATIVE_FORMTOOL
. "$(dirname "$0")/../support/preamble.sh"
scratch_start formtool-interruption 3 "WINE_EXEC FORMTOOL_EXE NATIVE_FORMTOOL" "$@"
wine_exec=$1 formtool=$2 native=$3
cd "$work" || exit 1

# The process that runs formtool.exe: $1 itself once the emulator has
# exec'd Wine, or a process below it when the emulator waits for Wine.
windows_process() {
  for pid in $1 $(ps -o pid= --ppid "$1"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = formtool.exe ] && { echo "$pid"; return 0; }
  done
  for child in $(ps -o pid= --ppid "$1"); do
    windows_process "$child" && return 0
  done
  return 1
}

head -c 2000000 /dev/urandom >random
"$native" pack random random.kw || fail "pack random: exit $?"
mkfifo fifo
mkdir out
sh "$wine_exec" "$formtool" unpack fifo out/unpacked </dev/null 2>err &
runner=$!
exec 3>fifo
head -c 500000 random.kw >&3
if wait_for test -s out/unpacked.formtool-0 && program=$(windows_process "$runner"); then
  kill -s INT "$program"
else
  fail "unpack: no partial output appeared, or no formtool.exe process below $runner"
  kill "$runner" 2>/dev/null
  exec 3>&-
fi
wait "$runner"
status=$?
exec 3>&-
[ "$status" -eq 58 ] || fail "unpack ended by Ctrl+C: exit $status, wanted 58 (STATUS_CONTROL_C_EXIT)"
[ -s err ] && fail "unpack ended by Ctrl+C: stderr: $(cat err)"
expect_nothing_left out "unpack ended by Ctrl+C"

[ "$failures" -eq 0 ] || exit 1
echo "formtool.exe ended by Ctrl+C: nothing left, STATUS_CONTROL_C_EXIT"
