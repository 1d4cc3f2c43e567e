# Sourced first by the shell tests. Gives strict variables, fail (reports a
# check and counts it in $failures), wait_for, expect_nothing_left, s (a
# short string of a form description), and the script's own scratch
# directory, $work, which goes when the script ends, an interruption
# included:
#   formtool_start "$@"
#     for formtool's end-to-end scripts, whose first argument is the formtool
#     to test: sets $formtool and moves into $work;
#   scratch_start NAME COUNT USAGE "$@"
#     for scripts that take exactly COUNT arguments: exits with status 2 and
#     the usage unless they came; $work is quorvex-NAME.XXXXXX under TMPDIR.
set -u
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# wait_for CONDITION...: waits until the command succeeds; false when it does
# not within about a minute (a run that needs so long has hung).
wait_for() {
  _tries=0
  until "$@"; do
    _tries=$((_tries + 1))
    [ "$_tries" -lt 6000 ] || return 1
    sleep 0.01
  done
}

# expect_nothing_left DIR WHAT: fails WHAT unless DIR holds nothing.
expect_nothing_left() {
  [ -z "$(ls -A "$1")" ] || fail "$2: left $(ls -A "$1" | tr '\n' ' ')in $1"
}

# s TEXT: its length in one byte, then its bytes.
s() { printf "\\$(printf '%03o' ${#1})%s" "$1"; }

make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-$1.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
}

scratch_start() {
  _name=$1 _count=$2 _usage=$3
  shift 3
  [ $# -eq "$_count" ] || { echo "usage: $(basename "$0") $_usage" >&2; exit 2; }
  make_work "$_name"
}

formtool_start() {
  [ $# -ge 1 ] || { echo "usage: $(basename "$0") FORMTOOL [ARGUMENT]" >&2; exit 2; }
  formtool=$1
  make_work "$(basename "$0" .sh)"
  cd "$work" || exit 1
}
