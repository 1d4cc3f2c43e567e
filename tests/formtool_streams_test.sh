#!/bin/sh
# formtool's outputs that are no regular file: standard output ("-", or a
# link that leads to the file it is open on, as /dev/stdout does), a
# character device and a pipe, or a link to one, are written as they are,
# never replaced by a new file; a link to a file is still replaced itself.
# The devices are reached through links in the test's own directory, so
# that a formtool that replaced them replaces nothing of the machine's.
#   formtool_streams_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

head -c 5000 /dev/urandom >input
"$formtool" pack input input.kw || fail "pack: exit $?"
head -c 3000 input >small
"$formtool" block-compress small small.block || fail "block-compress: exit $?"
printf 'module' >module.ime
"$formtool" build --ime module.ime --mb input -o description.bin || fail "build: exit $?"
# The commands below are split into words: the stub goes by a name of its own.
stub=$(dirname "$0")/../fuzz/corpus/pe_image/pe32-gui-tform1-manifest
case $stub in /*) ;; *) stub=$OLDPWD/$stub ;; esac
cp "$stub" stub.exe || exit 1
"$formtool" stamp --stub stub.exe --description description.bin -o stamped.exe >/dev/null ||
  fail "stamp: exit $?"

ln -s /dev/null to-null
ln -s /proc/self/fd/1 to-stdout
mkfifo fifo
ln -s fifo to-fifo

# Each command, its output OUT and the bytes OUT must get.
while read -r want command; do
  # Standard output, as "-" and through a link to it, a file and a pipe.
  for out in - to-stdout; do
    # shellcheck disable=SC2086
    "$formtool" ${command%OUT*}$out${command#*OUT} >got 2>err || fail "$command ($out >file): exit $?: $(cat err)"
    cmp -s got "$want" || fail "$command ($out >file): standard output is not $want"
    # shellcheck disable=SC2086
    "$formtool" ${command%OUT*}$out${command#*OUT} 2>err | cat >got || fail "$command ($out |): exit $?"
    cmp -s got "$want" || fail "$command ($out |): standard output is not $want"
  done
  [ -e ./- ] && fail "$command: made a file named -"
  [ -L to-stdout ] || fail "$command: replaced the link to standard output"
  # A character device through a link, and a pipe, itself and through a link.
  # shellcheck disable=SC2086
  "$formtool" ${command%OUT*}to-null${command#*OUT} >/dev/null 2>err || fail "$command (to-null): exit $?: $(cat err)"
  [ -L to-null ] || fail "$command: replaced the link to /dev/null"
  for out in fifo to-fifo; do
    cat fifo >got &
    reader=$!
    # shellcheck disable=SC2086
    "$formtool" ${command%OUT*}$out${command#*OUT} >/dev/null 2>err || fail "$command ($out): exit $?: $(cat err)"
    # A reader still waiting for a writer (formtool failed before it opened
    # the pipe) is given one that closes at once; opened for reading and
    # writing, the pipe does not wait for a reader itself.
    exec 3<>fifo
    exec 3>&-
    wait "$reader"
    cmp -s got "$want" || fail "$command ($out): the pipe read other bytes"
    [ -p fifo ] || fail "$command ($out): replaced the pipe"
  done
  [ "$(ls -A | grep -c formtool-)" -eq 0 ] || fail "$command: left $(ls -A | grep formtool-)"
done <<EOF_COMMANDS
input.kw pack input OUT
input unpack input.kw OUT
small.block block-compress small OUT
description.bin build --ime module.ime --mb input -o OUT
stamped.exe stamp --stub stub.exe --description description.bin -o OUT
EOF_COMMANDS

# stamp's digest goes to standard error when the installer goes to
# standard output.
"$formtool" stamp --stub stub.exe --description description.bin -o - >got 2>err ||
  fail "stamp -o -: exit $?"
[ "$(cat err)" = "$(sha256sum <stamped.exe | cut -d' ' -f1)  -" ] ||
  fail "stamp -o -: standard error '$(cat err)'"

# A failed write to standard output is reported as any other output's.
"$formtool" pack input - >/dev/full 2>err
status=$?
[ "$status" -eq 1 ] || fail "pack input - >/dev/full: exit $status, wanted 1"
[ "$(cat err)" = "formtool pack: standard output: Stream write error: No space left on device" ] ||
  fail "pack input - >/dev/full: stderr '$(cat err)'"

# A directory is still no output, and extract never writes in place a pipe
# that stands in DIR (another user may have put it there).
mkdir folder
"$formtool" pack input folder 2>err && fail "pack into a directory: exit 0"
[ "$(cat err)" = "formtool pack: folder: not a regular file" ] || fail "pack into a directory: stderr '$(cat err)'"
mkdir dir && mkfifo dir/FileSource1.IME
"$formtool" extract --force description.bin dir 2>err && fail "extract over a pipe: exit 0"
[ "$(cat err)" = "formtool extract: dir/FileSource1.IME: not a regular file" ] ||
  fail "extract over a pipe: stderr '$(cat err)'"

[ "$failures" -eq 0 ] || exit 1
echo "formtool outputs: standard output, devices and pipes written in place"
