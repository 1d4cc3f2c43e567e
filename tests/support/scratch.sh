# Sourced by the end-to-end scripts that take a fixed number of arguments
# and work in a directory of their own.
#   scratch_start NAME COUNT USAGE "$@"
# exits with status 2 and the usage unless exactly COUNT arguments follow;
# otherwise makes $work (quorvex-NAME.XXXXXX under TMPDIR), which goes when
# the script ends, an interruption included.
scratch_start() {
  _name=$1 _count=$2 _usage=$3
  shift 3
  [ $# -eq "$_count" ] || { echo "usage: $(basename "$0") $_usage" >&2; exit 2; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-$_name.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
}
