#!/bin/sh
# Runs ctest for a cross build directory in one fresh Wine prefix, removed
# at the end whatever happens:
#   scripts/wine-ctest.sh BUILD_DIR [CTEST_ARGS...]
# The tests find the prefix through WINEPREFIX (scripts/wine-exec.sh); its
# server and services stay up between them.
set -u
. "$(dirname "$0")/wine-lib.sh"

[ $# -ge 1 ] || wine_die "usage: wine-ctest.sh BUILD_DIR [CTEST_ARGS...]"
build=$1
shift
# Any of the build's programs tells which Wine it needs.
probe=$(find "$build" -name '*.exe' -type f | head -n 1)
[ -n "$probe" ] || wine_die "no Windows programs in $build: build it first"
wine_setup "$probe"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-wine.XXXXXX") || wine_die "cannot make a directory"
trap 'wine_stop "$work/prefix"; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
started=$(date +%s)
wine_boot "$work/prefix"
wine_use_null_display
echo "wine-ctest: $WINEARCH prefix ready in $(($(date +%s) - started)) s"
ctest --test-dir "$build" "$@"
