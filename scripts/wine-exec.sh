#!/bin/sh
# Runs one Windows program under Wine and passes on its exit status:
#   scripts/wine-exec.sh EXE [ARGS...]
# CMake's emulator for the cross builds, so ctest runs the tests this way.
#
# With WINEPREFIX naming a prefix that is already set up (scripts/wine-ctest.sh
# makes one for a whole test run), the program runs there. Otherwise a fresh
# prefix is made for this one run and removed afterwards. Either way Wine's
# null graphics driver stands in for a display, so windows and message boxes
# can be created with no X server.
set -u
. "$(dirname "$0")/wine-lib.sh"

[ $# -ge 1 ] || wine_die "usage: wine-exec.sh EXE [ARGS...]"
wine_setup "$1"

if [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/system.reg" ]; then
  exec "$WINE" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-wine.XXXXXX") || wine_die "cannot make a directory"
trap 'wine_stop "$work/prefix"; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
wine_boot "$work/prefix"
wine_use_null_display
"$WINE" "$@"
