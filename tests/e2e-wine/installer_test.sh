#!/bin/sh
# The installer end to end under Wine, each case in a fresh prefix on a
# virtual display of its own (scripts/wine-run.sh), with ANSI code page 936
# unless --code-page names another (1252 or 932):
#
#   installer_test.sh [--code-page CP] yes      INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh [--code-page CP] no       INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh [--code-page CP] damaged  INSTALLER BOX_TEXT
#   installer_test.sh [--code-page CP] endsession INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh [--code-page CP] swapped  INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh [--code-page CP] readonly INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh [--code-page CP] unicode-temp INSTALLER BOX_TEXT CODE_TABLE
#
# Whatever the code page, every box must read as the Chinese texts exactly.
# "endsession" ends the Windows session (wineboot --end-session) while the
# question waits: the installer must remove what it made and end with the
# code of a program ended that way. "swapped" answers Yes after both
# unpacked files have been replaced by others under the same names (from
# the Unix side, which no share mode stops): what is installed must still be
# what was unpacked. "readonly" answers Yes where an older code table
# stands read-only at system32\quorv07.mb: the copy cannot replace it, and
# that must be found out before the module is installed, so that the error
# box leaves the machine as it was. "unicode-temp" answers Yes with the
# temporary directory C:\用户临时, which code pages other than 936 cannot
# spell: it must install and leave nothing there.
#
# INSTALLER carries the sample description (for "damaged", one whose
# module's compressed stream has a spoilt signature); CODE_TABLE is the
# sample code table it carries; BOX_TEXT is box_text.cpp of the same build,
# which reads what a box says through the Windows API. The checks at each
# step are installer_checks.sh's.
set -u
here=$(dirname "$0")

die() { printf 'installer_test: FAIL: %s\n' "$*" >&2; exit 1; }

QUORVEX_CODE_PAGE=936
if [ "${1:-}" = --code-page ]; then
  QUORVEX_CODE_PAGE=${2:-}
  shift 2 || die "usage: see the head of $0"
fi
. "$here/../../scripts/wine-lib.sh"
QUORVEX_WINE_LOCALE=$(wine_locale_for_code_page "$QUORVEX_CODE_PAGE") || die "no locale for code page $QUORVEX_CODE_PAGE"
[ $# -ge 3 ] || die "usage: see the head of $0"
QUORVEX_CASE=$1 installer=$2 QUORVEX_BOX_TEXT=$3 QUORVEX_CODE_TABLE=${4:-} QUORVEX_TEMP_DIR=
[ "$1" = unicode-temp ] && QUORVEX_TEMP_DIR='C:\用户临时'
QUORVEX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-e2e-wine.XXXXXX") || die "cannot make a directory"
trap 'rm -rf "$QUORVEX_WORK"' EXIT
trap 'exit 130' INT TERM
export QUORVEX_CASE QUORVEX_BOX_TEXT QUORVEX_CODE_TABLE QUORVEX_CODE_PAGE QUORVEX_TEMP_DIR \
  QUORVEX_WORK QUORVEX_WINE_LOCALE

box_texts_header=$here/../support/box_texts.h
. "$here/../support/box_text.sh"
question_title=$(box_text QuestionCaption) && completion_title=$(box_text InfoCaption) &&
  error_title=$(box_text ErrorCaption) || exit 2
case "$1" in
  yes | swapped | unicode-temp) boxes="--box $question_title y --box $completion_title Return" expect=0 ;;
  no) boxes="--box $question_title n" expect=0 ;;
  readonly) boxes="--box $question_title y --box $error_title Return" expect=1 ;;
  damaged) boxes="--box quorvex-setup-damaged Return" expect=1 ;;
  # The session ends while the question waits; the key (which a Yes/No box
  # ignores) is pressed only if the box is still there. 58 is the low byte
  # of STATUS_CONTROL_C_EXIT, which is what a POSIX parent sees.
  endsession) boxes="--box $question_title Escape" expect=58 ;;
  *) die "unknown case $1" ;;
esac
checks=$here/installer_checks.sh
# The titles hold no blanks, so $boxes splits into its words.
sh "$here/../../scripts/wine-run.sh" $boxes --expect-exit "$expect" \
  --setup "sh '$checks' hook-setup" --on-box "sh '$checks' hook-box" \
  --check "sh '$checks' hook-check" -- "$installer"
