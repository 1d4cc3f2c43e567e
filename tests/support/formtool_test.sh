# Sourced first by formtool's end-to-end scripts, whose first argument is the
# formtool to test: it sets formtool, moves into a scratch directory that goes
# when the script ends, and gives fail, which reports a check and counts it.
set -u
formtool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
