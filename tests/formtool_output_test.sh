#!/bin/sh
# formtool end to end on failures that come once the output is being
# written: each keeps the file that stood at the output, leaves no
# temporary file beside it, and names the file it is about. (extract's
# share is in formtool_extract_test.sh.)
#   formtool_output_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

# Incompressible bytes, larger than the file size limit set below.
head -c 20000 "$formtool" >input
"$formtool" pack input input.kw
"$formtool" block-compress input input.block
head -c $(($(wc -c <input.kw) - 1)) input.kw >truncated.kw
printf 'not a stream' >notastream

# keeps WANT-STDERR OUTPUT COMMAND ARGS...: formtool COMMAND ARGS fails with
# exactly "formtool COMMAND: WANT-STDERR", OUTPUT keeps its earlier contents, and the directory holds
# nothing new. With `limit` set, files may grow to 1 KiB at most, and the
# write beyond fails instead of ending the process.
keeps() {
  want="formtool $3: $1" out=$2
  shift 2
  mkdir -p "$(dirname "$out")"
  printf 'earlier contents' >"$out"
  ls -A "$(dirname "$out")" >before
  if [ -n "${limit:-}" ]; then
    (trap '' XFSZ; ulimit -f 2; exec "$formtool" "$@") 2>err
  else
    "$formtool" "$@" 2>err
  fi
  status=$?
  [ "$status" -eq 1 ] || fail "$*: exit $status, wanted 1"
  [ "$(cat err)" = "$want" ] || fail "$*: stderr '$(cat err)', wanted '$want'"
  [ "$(cat "$out")" = "earlier contents" ] || fail "$*: $out was changed"
  ls -A "$(dirname "$out")" | cmp -s before - || fail "$*: left $(ls -A "$(dirname "$out")")"
}

keeps "notastream: Wrong file type: not a KWZR10 stream (as pack writes)" out/existing.txt unpack notastream out/existing.txt
keeps "truncated.kw: Stream read error" out/existing.txt unpack truncated.kw out/existing.txt
limit=1
keeps "out/existing.txt: Stream write error: File too large" out/existing.txt unpack input.kw out/existing.txt
keeps "out/existing.txt: Stream write error: File too large" out/existing.txt pack input out/existing.txt
keeps "out/existing.txt: Stream write error: File too large" out/existing.txt block-expand input.block out/existing.txt
keeps "out/existing.txt: Stream write error: File too large" out/existing.txt build --ime input --mb input -o out/existing.txt

# Each failure that the system reports names the file and gives the
# system's reason after the message it always had.
# fails PATTERN COMMAND...: exit 1 with standard error matching the glob
# PATTERN (a temporary file's name holds the time), and nothing left in out/
# or in the temporary directory temp/.
fails() {
  want=$1
  shift
  rm -rf out temp && mkdir out temp
  "$@" 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "$*: exit $status, wanted 1"
  # shellcheck disable=SC2254
  case $(cat err) in $want) ;; *) fail "$*: stderr '$(cat err)', wanted '$want'" ;; esac
  expect_nothing_left out "$*"
  expect_nothing_left temp "$* (TMPDIR)"
}
printf 'module' >module.ime
"$formtool" build --ime module.ime --mb input -o description.bin || fail "build: exit $?"
# The description's signature damaged, and its first payload's.
{ printf 'TPF1'; tail -c +5 description.bin; } >signature.bin
LC_ALL=C sed '0,/KWZR10/s//KWZR1X/' description.bin >payload.bin
cmp -s description.bin payload.bin && fail "payload.bin: no stream signature found to damage"
truncate -s 1G sparse.bin
mkdir readonly && chmod 555 readonly
temp=$PWD/temp

# A sanitizer's run time cannot start under these limits on descriptors and
# memory at all; a sanitizer build skips them.
if grep -q AddressSanitizer "$formtool"; then
  echo "formtool is a sanitizer build: the limits on descriptors and memory are not tried"
else
  # The loader opens the libraries on the descriptor that a closed standard
  # input leaves free and closes them again; then the input takes it, and
  # the temporary output finds none.
  fails "formtool pack: Cannot create file out/x: Too many open files" \
    sh -c 'exec 0<&-; ulimit -n 3; exec "$0" pack input out/x' "$formtool"
  # More than memory may hold (a sparse file, which takes no room on disk).
  for command in "dump sparse.bin" "info sparse.bin" "extract sparse.bin out" \
                 "stamp --stub sparse.bin --description description.bin -o out/x"; do
    # shellcheck disable=SC2086
    fails "formtool ${command%% *}: sparse.bin: out of memory" sh -c 'ulimit -v 400000; exec "$0" "$@"' "$formtool" $command
  done
fi
fails "formtool info: Cannot open file missing: No such file or directory" "$formtool" info missing

for command in "extract description.bin out" "info description.bin"; do
  # shellcheck disable=SC2086
  fails "formtool ${command%% *}: description.bin: Error reading FileSource1.FileData: Cannot open file $PWD/missing/~fs[0-9]*.IME: No such file or directory" \
    env TMPDIR="$PWD/missing" "$formtool" $command
  # Root may write into any directory: the read-only one is tried as nobody.
  # The build tree may lie where nobody cannot reach (a clone in a private
  # directory), so nobody runs a copy of the tool from here.
  if [ "$(id -u)" -eq 0 ]; then
    chmod 755 .
    cp "$formtool" ./formtool-as-nobody
    # shellcheck disable=SC2086
    fails "formtool ${command%% *}: description.bin: Error reading FileSource1.FileData: Cannot open file $PWD/readonly/~fs[0-9]*.IME: Permission denied" \
      setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR="$PWD/readonly" ./formtool-as-nobody $command
  else
    # shellcheck disable=SC2086
    fails "formtool ${command%% *}: description.bin: Error reading FileSource1.FileData: Cannot open file $PWD/readonly/~fs[0-9]*.IME: Permission denied" \
      env TMPDIR="$PWD/readonly" "$formtool" $command
  fi
  # shellcheck disable=SC2086
  fails "formtool ${command%% *}: signature.bin: Invalid stream format: not an installer or a form description" env TMPDIR="$temp" "$formtool" ${command%% *} signature.bin ${command#* description.bin}
  # shellcheck disable=SC2086
  fails "formtool ${command%% *}: payload.bin: Error reading FileSource1.FileData: Wrong file type" env TMPDIR="$temp" "$formtool" ${command%% *} payload.bin ${command#* description.bin}
done

rm -f sparse.bin

[ "$failures" -eq 0 ] || exit 1
echo "formtool outputs: failures keep what was there"
