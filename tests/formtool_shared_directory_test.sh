#!/bin/sh
# formtool's outputs in a directory that everyone may write to and only
# owners may clean up (the sticky bit, as /tmp), where another user has
# planted what stands under the output's name. A file of theirs that is
# replaced gives the output none of its permissions; a pipe of theirs, or a
# link of theirs, is never opened for writing, whatever the kernel's
# protected_fifos setting. Needs root, to plant as another user (nobody).
#   formtool_shared_directory_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
if [ "$(id -u)" -ne 0 ]; then
  echo "formtool shared directory: skipped: only root can plant another user's files"
  exit 77
fi
umask 022
nobody=65534

printf 'module' >input
mkdir shared elsewhere && chmod 1777 shared

# planted NAME: a file of nobody's, writable by anyone, under NAME.
planted() { printf 'theirs' >"$1" && chown "$nobody" "$1" && chmod 0666 "$1"; }

# A file of theirs is replaced by a file of this user's with a new file's
# permissions; one of this user's keeps its own.
planted shared/theirs
"$formtool" pack input shared/theirs 2>err || fail "pack over their file: exit $?: $(cat err)"
[ "$(stat -c '%u %a' shared/theirs)" = "0 644" ] ||
  fail "pack over their 0666 file: $(stat -c 'owner %u, mode %a' shared/theirs), wanted owner 0, mode 644"
printf 'mine' >shared/mine && chmod 0600 shared/mine
"$formtool" pack input shared/mine 2>err || fail "pack over my file: exit $?: $(cat err)"
[ "$(stat -c '%a' shared/mine)" = "600" ] || fail "pack over my 0600 file: mode $(stat -c '%a' shared/mine)"

# A pipe of theirs, and a link of theirs to a pipe, are refused without
# being opened: with nobody reading, an open for writing would wait, so a
# run that waits out its time has opened it.
mkfifo shared/pipe elsewhere/pipe && chown "$nobody" shared/pipe
ln -s "$work/elsewhere/pipe" shared/link && chown -h "$nobody" shared/link
for name in pipe link; do
  timeout 20 "$formtool" pack input "shared/$name" 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "pack to their $name: exit $status, wanted 1"
  want="formtool pack: Cannot open file shared/$name: it belongs to another user, in a directory that others may write to"
  [ "$(cat err)" = "$want" ] || fail "pack to their $name: stderr '$(cat err)', wanted '$want'"
done
[ -p shared/pipe ] && [ -L shared/link ] || fail "a planted name was replaced"

# A pipe of this user's in the same directory is written as ever.
mkfifo shared/mypipe
cat shared/mypipe >got &
reader=$!
"$formtool" pack input shared/mypipe 2>err || fail "pack to my pipe: exit $?: $(cat err)"
wait "$reader"
"$formtool" unpack got unpacked 2>err && cmp -s unpacked input || fail "pack to my pipe: wrong bytes"

[ "$failures" -eq 0 ] || exit 1
echo "formtool shared directory: nothing of another user's is written through"
