#!/bin/sh
# The codec keeps no state of the process beyond what it needs: its writable
# data are the pointer to the HashTable that the program hands over and the
# cached answer to whether the processor runs the expander's second build;
# no array of its own, nothing linked into the exit chain, no hook that
# tests set. Read from the library's symbols.
#   lzrw1kh_state_test.sh NM LIBRARY
. "$(dirname "$0")/support/preamble.sh"
scratch_start lzrw1kh-state 2 "NM LIBRARY" "$@"
nm=$1 library=$2

"$nm" -C -S "$library" >"$work/symbols" 2>/dev/null || { fail "$nm cannot read $library"; exit 1; }
# Writable data: .bss and .data, local or global; not what the compiler makes
# for sanitizers and coverage counts (__..., typeinfo).
grep -E '^[0-9a-f]+ [0-9a-f]+ [bBdD] ' "$work/symbols" | while read -r _ size _ name; do
  case "$name" in
    __* | "typeinfo for "*) ;;
    "lzrw1kh::detail::HashTable") ;;
    "lzrw1kh::ProcessorRuns(lzrw1kh::ExpanderBuild)::hasBitManipulation") ;;
    "guard variable for lzrw1kh::ProcessorRuns(lzrw1kh::ExpanderBuild)::hasBitManipulation") ;;
    *) echo "$name ($((0x$size)) bytes)" ;;
  esac
done >"$work/unexpected"
[ -s "$work/unexpected" ] && fail "writable data of the codec's own: $(tr '\n' ';' <"$work/unexpected")"
grep -q ' U platform::ExitProc$' "$work/symbols" && fail "the codec links itself into the exit chain"
grep -q ' lzrw1kh::detail::HashTable$' "$work/symbols" || fail "no HashTable among the symbols: is $library the codec?"

[ "$failures" -eq 0 ] || exit 1
echo "lzrw1kh state: only the handed-over HashTable"
