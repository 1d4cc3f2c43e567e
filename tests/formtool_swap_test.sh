#!/bin/sh
# formtool's outputs in a directory that others may write to, which another
# user swaps for a link at the worst moment (the hook SWAP_HOOK, preloaded,
# does it at one chosen step every time): right after DIR is made, and right
# before a finished file is given its name. Nothing is written through the
# link: what is made goes into the directory that was made or opened, and
# the directory the link leads to stays as it was.
#   formtool_swap_test.sh FORMTOOL SWAP_HOOK
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
hook=$2
case $hook in /*) ;; *) hook=$OLDPWD/$hook ;; esac
# The loader splits LD_PRELOAD at blanks and colons, which a build's path
# may hold: the hook is preloaded from here, by a name without them.
cp "$hook" ./swap-hook.so || exit 1

printf 'an input-method module' >module.ime
printf 'a code table' >table.mb
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build: exit $?"
"$formtool" pack table.mb table.kw || fail "pack: exit $?"

# swapped STEP DIR EXPECTED-STATUS ARGS...: formtool ARGS with DIR swapped
# at STEP for a link to victim/, which holds a decoy under each name that a
# new file takes before it is renamed.
swapped() {
  step=$1 dir=$2 want=$3
  shift 3
  rm -rf victim && mkdir victim
  for name in FileSource1.IME FileSource2.MB result; do
    printf 'decoy' >"victim/$name.formtool-0"
  done
  ls -l victim >victim.before
  QUORVEX_SWAP_STEP=$step QUORVEX_SWAP_DIR=$dir QUORVEX_SWAP_TO=$PWD/victim \
    ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=./swap-hook.so "$formtool" "$@" 2>err
  status=$?
  [ "$status" -eq "$want" ] || fail "$* ($step): exit $status, wanted $want: $(cat err)"
  [ -L "$dir" ] || fail "$* ($step): the hook did not swap $dir"
  ls -l victim | cmp -s victim.before - || fail "$* ($step): wrote through the link: $(ls victim)"
}

# DIR made, then swapped before it is opened: refused, not followed.
rm -rf shared && mkdir shared
swapped made shared/new 1 extract description.bin shared/new
[ "$(cat err)" = "formtool extract: Cannot create directory shared/new: File exists" ] ||
  fail "extract into a swapped DIR: stderr '$(cat err)'"

# DIR there already, swapped before the files are renamed into it: they go
# into the directory opened, wherever it has moved.
rm -rf shared && mkdir shared shared/dir
swapped placed shared/dir 0 extract --force description.bin shared/dir
cmp -s shared/dir.moved/FileSource1.IME module.ime && cmp -s shared/dir.moved/FileSource2.MB table.mb ||
  fail "extract into a DIR swapped before renaming: $(ls shared/dir.moved)"

# Every whole-file output: its directory swapped before the rename.
while read -r command; do
  rm -rf shared && mkdir shared shared/out
  # shellcheck disable=SC2086
  swapped placed shared/out 0 $command
  [ -f shared/out.moved/result ] && [ "$(ls -A shared/out.moved)" = result ] ||
    fail "$command: left $(ls -A shared/out.moved) in the directory opened"
done <<EOF_COMMANDS
pack table.mb shared/out/result
unpack table.kw shared/out/result
build --ime module.ime --mb table.mb -o shared/out/result
block-compress module.ime shared/out/result
EOF_COMMANDS
"$formtool" block-expand shared/out.moved/result expanded && cmp -s expanded module.ime ||
  fail "block-compress: the output placed is not the block of module.ime"

[ "$failures" -eq 0 ] || exit 1
echo "formtool outputs: a directory swapped for a link leads nothing elsewhere"
