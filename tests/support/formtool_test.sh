# Sourced first by formtool's end-to-end scripts, whose first argument is the
# formtool to test: it sets formtool, moves into a scratch directory that goes
# when the script ends, and gives fail, which reports a check and counts it,
# and expect_nothing_left.
set -u
formtool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# expect_nothing_left DIR WHAT: fails WHAT unless DIR holds nothing.
expect_nothing_left() {
  [ -z "$(ls -A "$1")" ] || fail "$2: left $(ls -A "$1" | tr '\n' ' ')in $1"
}
