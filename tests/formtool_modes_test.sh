#!/bin/sh
# The permissions of formtool's outputs: an output that replaces a file keeps
# that file's permissions (a private one stays private), a new output gets
# those of any new file (0666 less the umask), and a link standing at the
# output is replaced as a new name would be, the file it leads to untouched.
#   formtool_modes_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
# The commands below are split into words: the stub goes by a name of its own.
stub=$(dirname "$0")/../fuzz/corpus/pe_image/pe32-gui-tform1-manifest
case $stub in /*) ;; *) stub=$OLDPWD/$stub ;; esac
cp "$stub" stub.exe || exit 1

printf 'an input-method module' >module.ime
head -c 3000 /dev/urandom >table.mb
"$formtool" pack table.mb table.kw || fail "pack: exit $?"
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build: exit $?"
mode() { stat -c %a "$1"; }

# Each command writes the output OUT; extract writes OUT/FileSource1.IME.
while read -r output command; do
  for umask in 022 077 002; do
    for before in 600 640 755 444 new link; do
      rm -rf out && mkdir out
      target=out/result
      [ "$output" = dir ] && target=out/FileSource1.IME
      printf 'victim' >victim && chmod 604 victim
      case $before in
        new) want=$(printf '%o' $((0666 & ~0$umask))) ;;
        link) ln -s ../victim "$target"; want=$(printf '%o' $((0666 & ~0$umask))) ;;
        *) printf 'earlier' >"$target" && chmod "$before" "$target"; want=$before ;;
      esac
      # shellcheck disable=SC2086
      (umask "$umask" && exec "$formtool" $command) >/dev/null 2>err ||
        fail "$command over $before (umask $umask): exit $?: $(cat err)"
      [ -f "$target" ] && [ ! -L "$target" ] ||
        fail "$command over $before (umask $umask): no file written"
      [ "$(mode "$target")" = "$want" ] ||
        fail "$command over $before (umask $umask): mode $(mode "$target"), wanted $want"
      [ "$(mode victim)" = 604 ] && [ "$(cat victim)" = victim ] ||
        fail "$command over $before (umask $umask): the link's target was changed"
      ls -A out | grep -q formtool- && fail "$command over $before: left $(ls -A out)"
    done
  done
done <<EOF
file pack table.mb out/result
file unpack table.kw out/result
file build --ime module.ime --mb table.mb -o out/result
file stamp --stub stub.exe --description description.bin -o out/result
file block-compress module.ime out/result
dir extract --force description.bin out
EOF

[ "$failures" -eq 0 ] || exit 1
echo "formtool outputs: permissions kept"
