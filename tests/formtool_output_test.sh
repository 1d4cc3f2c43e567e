#!/bin/sh
# formtool end to end on failures that come once the output is being
# written: each keeps the file that stood at the output, leaves no
# temporary file beside it, and names the file it is about. (extract's
# share is in formtool_extract_test.sh.)
#   formtool_output_test.sh FORMTOOL
. "$(dirname "$0")/support/formtool_test.sh"

# Incompressible bytes, larger than the file size limit set below.
head -c 20000 "$formtool" >input
"$formtool" pack input input.kw
"$formtool" block-compress input input.block
head -c $(($(wc -c <input.kw) - 1)) input.kw >truncated.kw
printf 'not a stream' >notastream

# keeps WANT-STDERR OUTPUT ARGS...: formtool ARGS fails with exactly
# WANT-STDERR, OUTPUT keeps its earlier contents, and the directory holds
# nothing new. With `limit` set, files may grow to 1 KiB at most, and the
# write beyond fails instead of ending the process.
keeps() {
  want=$1 out=$2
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

keeps "notastream: Wrong file type" out/existing.txt unpack notastream out/existing.txt
keeps "truncated.kw: Stream read error" out/existing.txt unpack truncated.kw out/existing.txt
limit=1
keeps "out/existing.txt: Stream write error" out/existing.txt unpack input.kw out/existing.txt
keeps "out/existing.txt: Stream write error" out/existing.txt pack input out/existing.txt
keeps "out/existing.txt: Stream write error" out/existing.txt block-expand input.block out/existing.txt
keeps "out/existing.txt: Stream write error" out/existing.txt build --ime input --mb input -o out/existing.txt

[ "$failures" -eq 0 ] || exit 1
echo "formtool outputs: failures keep what was there"
