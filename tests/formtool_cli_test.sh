#!/bin/sh
# formtool's command line as users of such tools expect it: exit status 2 for
# a usage error and 1 for a failure, --version, "--" ending the options,
# "COMMAND --help" for every command; extract making its missing DIR; an
# input that cannot be opened named by its option; info's digests and what
# the installer makes of each carried file.
#   formtool_cli_test.sh FORMTOOL
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"

head -c 3000 /dev/urandom >table.mb
printf 'an input-method module' >module.ime
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build"

# run STATUS STDERR ARGS...: exit STATUS with exactly STDERR on standard
# error; standard output is left in out.
run() {
  want_status=$1 want_err=$2
  shift 2
  "$formtool" "$@" >out 2>err
  status=$?
  [ "$status" -eq "$want_status" ] || fail "$*: exit $status, wanted $want_status"
  [ "$(cat err)" = "$want_err" ] || fail "$*: stderr '$(cat err)', wanted '$want_err'"
}

"$formtool" --help >help || fail "--help: exit $?"

# Usage errors: 2, whatever the command, and what was wrong before the
# usage.
while IFS='|' read -r problem args; do
  command=${args%% *}
  usage=$(grep "^  formtool $command " help | sed 's/^  formtool //')
  # shellcheck disable=SC2086
  run 2 "formtool $command: $problem
usage: formtool $usage" $args
done <<'CASES'
too few arguments (2 wanted, 1 given)|pack abc
--threads takes a number from 1 to 999, not '0'|pack --threads 0 table.mb x
unexpected argument 'c'|unpack a b c
too few arguments (2 wanted, 1 given)|block-compress a
too few arguments (2 wanted, 0 given)|block-expand
unexpected argument 'b'|dump a b
too few arguments (1 wanted, 0 given)|info
too few arguments (2 wanted, 1 given)|extract description.bin
unexpected argument 'b'|extract --force description.bin a b
unknown option '--xyz'|dump --xyz
unknown option '-f'|extract -f a b
unknown option '-x'|unpack a -x b
unknown option '--frob'|block-compress --frob a b
unknown option '--stored'|info --stored description.bin
missing --mb FILE|build --ime module.ime -o x
missing -o OUT|build --ime module.ime --mb table.mb
unknown option '--frob'|build --frob --ime module.ime --mb table.mb -o x
unexpected argument 'stray'|build stray --ime module.ime --mb table.mb -o x
option '-o' needs a value|build --ime module.ime --mb table.mb -o
unexpected argument 'extra'|build --ime module.ime --mb table.mb -o x -- extra
missing --stub EXE|stamp --description description.bin -o y
missing -o OUT|stamp --stub x --description description.bin
--stored and --threads shape a description built here, not a --description|stamp --stub x --description description.bin --stored -o y
--ime and --mb go together|stamp --stub x --ime module.ime -o y
--description or --ime and --mb, not both|stamp --stub x --description description.bin --ime module.ime --mb table.mb -o y
missing --description FILE, or --ime FILE and --mb FILE|stamp --stub x -o y
unexpected argument 'extra'|stamp --stub x --ime module.ime --mb table.mb -o y extra
CASES
[ -e x ] || [ -e y ] && fail "a usage error wrote its output"
# An argument's control bytes are shown, not sent to the terminal.
run 2 "formtool build: unknown option '--\\x1B[2J'
usage: formtool build --ime FILE --mb FILE [--stored] [--threads N] [--force] -o OUT" build "$(printf -- '--\033[2J')"
run 2 "formtool: unknown command 'frobnicate'; see formtool --help" frobnicate description.bin
"$formtool" >out 2>err
[ $? -eq 2 ] || fail "no command: exit $?, wanted 2"
[ "$(sed -n 1p err)" = "formtool: no command given" ] || fail "no command: '$(sed -n 1p err)'"
grep -q '^usage: formtool COMMAND' err || fail "no command: no usage on stderr"
# A failure stays 1, said by the command as a usage error is.
run 1 "formtool dump: Cannot open file missing: No such file or directory" dump missing
# A file of another kind is said to be one, after the reader's own words.
printf '\177ELF\002\001\001\000' >program
while read -r args; do
  # shellcheck disable=SC2086
  run 1 "formtool ${args%% *}: program: Invalid stream format: not an installer or a form description" $args
done <<'CASES'
dump program
info program
extract program elf-dir
CASES
[ -e elf-dir ] && fail "extract of a program made its DIR"

run 0 "" --version
grep -qx 'formtool [0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*' out || fail "--version printed '$(cat out)'"

# Every command that --help lists answers "COMMAND --help" on standard
# output with its usage and what it does, wherever --help stands among the
# options, and opens nothing.
commands=$(sed -n 's/^  formtool \([a-z-]*\).*/\1/p' help)
[ "$(echo "$commands" | wc -l)" -eq 10 ] || fail "--help lists: $commands"
for command in $commands; do
  usage=$(grep "^  formtool $command " help | sed 's/^  formtool //')
  summary=$(grep -A1 "^  formtool $command " help | sed -n '2s/^      //p')
  for args in "--help" "x --help" "--force --help"; do
    # shellcheck disable=SC2086
    run 0 "" $command $args
    [ "$(sed -n 1p out)" = "usage: formtool $usage" ] || fail "$command $args: '$(sed -n 1p out)'"
    grep -qxF "$summary" out || fail "$command $args: no summary in '$(cat out)'"
  done
done
[ -e x ] && fail "a --help run wrote x"
# What --threads takes is said where it is offered.
threads_help="--threads N: compress on N threads, N from 1 to 999 (more than 64 are taken as 64); on every processor when not given."
for command in "" build stamp pack dump; do
  # shellcheck disable=SC2086
  "$formtool" $command --help >out
  case "$command" in dump) grep -qF -- "$threads_help" out && fail "dump --help: $(cat out)" ;;
    *) grep -qxF -- "$threads_help" out || fail "$command --help says nothing of --threads: $(cat out)" ;;
  esac
done

# "--" ends the options: a file named like one is a file.
cp description.bin ./--help
cp description.bin ./--force
"$formtool" dump description.bin >want || fail "dump"
run 0 "" dump -- --help
cmp -s out want || fail "dump -- --help: not the description's dump"
run 0 "" info -- --help
grep -q '^carried files:' out || fail "info -- --help: $(cat out)"
run 0 "" extract -- --force dd
cmp -s dd/FileSource1.IME module.ime || fail "extract -- --force dd"
# A flag given again is no option but an operand, as any other word.
run 0 "" extract --force --force ff
cmp -s ff/FileSource1.IME module.ime || fail "extract --force --force ff"
printf 'abc' >./--threads
run 0 "" pack -- --threads packed.kw
run 0 "" unpack -- packed.kw ./-o
[ "$(cat ./-o)" = abc ] || fail "pack/unpack with --"

# extract makes DIR when it is missing: itself only, anew, and not at all
# when the run fails.
run 0 "" extract description.bin new
cmp -s new/FileSource1.IME module.ime && cmp -s new/FileSource2.MB table.mb ||
  fail "extract into a missing DIR"
run 1 "formtool extract: Cannot create directory absent/new: No such file or directory" extract description.bin absent/new
[ -e absent ] && fail "extract made the parent of DIR"
ln -s elsewhere planted
run 1 "formtool extract: Cannot open directory planted: No such file or directory" extract description.bin planted
[ -e elsewhere ] && fail "extract followed a link planted at DIR"
# A description that fails to read makes no DIR; a file that cannot be
# written into DIR once it is made (a name too long for the file system)
# takes DIR away again, with the file written before it.
s() { printf "\\$(printf '%03o' ${#1})%s" "$1"; }
source_abc() {
  s TFileSource; s "$1"; s Extension; printf '\006'; s "$2"; s Store; printf '\011'
  s FileData; printf '\012\007\000\000\000\003\000\000\000abc\000\000'
}
long=$(printf '%0250d' 0 | tr 0 F)
{ printf 'TPF0'; s TForm1; s Form1; printf '\000'
  s TFileSource; s FileSource1; s Store; printf '\011\000\000\000'; } >empty-source.bin
run 1 "formtool extract: empty-source.bin: FileSource1 carries no file" extract empty-source.bin gone
[ -e gone ] && fail "a description that failed made DIR"
{ printf 'TPF0'; s TForm1; s Form1; printf '\000'
  source_abc FileSource1 .IME; source_abc "$long" .MBMBMBMB; printf '\000'; } >long-name.bin
run 1 "formtool extract: Cannot create file gone/$long.MBMBMBMB: File name too long" extract long-name.bin gone
[ -e gone ] && fail "a failed extract left DIR: $(ls -A gone)"
mkdir ro && chmod 500 ro
if ! touch ro/probe 2>/dev/null; then
  run 1 "formtool extract: Cannot create directory ro/sub: Permission denied" extract description.bin ro/sub
fi

# An input that cannot be opened is named by its option.
while IFS='|' read -r message args; do
  # shellcheck disable=SC2086
  run 1 "$message" $args
  [ -e built ] && fail "$args: left built"
done <<'CASES'
formtool build: --ime: missing: No such file or directory|build --ime missing --mb table.mb -o built
formtool build: --mb: absent.mb: No such file or directory|build --ime module.ime --mb absent.mb -o built
formtool build: --ime: missing: No such file or directory|build --mb table.mb --ime missing -o built --stored
CASES

# info: the file's SHA-256, each carried file's, and what the installer
# installs each as.
run 0 "" info description.bin
sum() { sha256sum "$1" | cut -d' ' -f1; }
cat >want <<WANT
sha256: $(sum description.bin)
form description: $(wc -c <description.bin) bytes
carried files:
  FileSource1.IME: 22 bytes
    sha256: $(sum module.ime)
    the input-method module, installed as quorv07.ime through ImmInstallIME
  FileSource2.MB: 3000 bytes
    sha256: $(sum table.mb)
    the code table, installed as quorv07.mb in the system directory
WANT
cmp -s out want || fail "info: $(diff want out)"

[ "$failures" -eq 0 ] || exit 1
echo "formtool command line: statuses, --version, --, --help, extract DIR, option names, info digests"
