#!/bin/sh
# The installer end to end under Wine, each case in a fresh prefix with ANSI
# code page 936 on a virtual display of its own (scripts/wine-run.sh):
#
#   installer_test.sh yes     INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh no      INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh damaged INSTALLER BOX_TEXT
#   installer_test.sh endsession INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh swapped INSTALLER BOX_TEXT CODE_TABLE
#   installer_test.sh readonly INSTALLER BOX_TEXT CODE_TABLE
#
# "endsession" ends the Windows session (wineboot --end-session) while the
# question waits: the installer must remove what it made and end with the
# code of a program ended that way. "swapped" answers Yes after both
# unpacked files have been replaced by others under the same names (from
# the Unix side, which no share mode stops): what is installed must still be
# what was unpacked. "readonly" answers Yes where an older code table
# stands read-only at system32\quorv07.mb: the copy cannot replace it, and
# that must be found out before the module is installed, so that the error
# box leaves the machine as it was.
#
# INSTALLER carries the sample description (for "damaged", one whose
# module's compressed stream has a spoilt signature); CODE_TABLE is the
# sample code table it carries; BOX_TEXT is box_text.cpp of the same build,
# which reads what a box says through the Windows API.
#
# The script calls itself back for the harness's hooks; they see the
# harness's WINE, WINEPREFIX and DRIVE_C, and the QUORVEX_* variables below.
set -u
self=$0

# The system's texts in UTF-8, from the tests' one set of box texts.
box_text() { /usr/bin/python3 "$(dirname "$self")/../support/box_text.py" "$1"; }
question_title=$(box_text QuestionCaption) && question_text=$(box_text StartQuestion) &&
  completion_title=$(box_text InfoCaption) && completion_text=$(box_text Completed) &&
  error_title=$(box_text ErrorCaption) && copy_failed=$(box_text CopyFailed) || exit 2
older_table="an older code table"
damaged_message="Error reading FileSource1.FileData: Wrong file type"
layouts='HKLM\System\CurrentControlSet\Control\Keyboard Layouts'
# The longest that a helper program run in the prefix may take.
helper_seconds=60

# printf, not echo: Windows paths hold backslashes.
say() { printf 'installer_test: %s\n' "$*"; }
die() { printf 'installer_test: FAIL: %s\n' "$*" >&2; exit 1; }

# The user's temporary directory in the prefix (GetTempPathA's answer).
temp_dir() {
  set -- "$DRIVE_C"/users/*/Temp
  [ $# -eq 1 ] && [ -d "$1" ] || die "not one temporary directory in the prefix: $*"
  echo "$1"
}

# The layouts registered under the name Quorvex, "KEY<TAB>IME FILE" a line.
# A fresh prefix has no Keyboard Layouts key at all.
quorvex_layouts() {
  control=$(timeout "$helper_seconds" "$WINE" reg query "${layouts%\\*}" 2>/dev/null) ||
    die "cannot read ${layouts%\\*}"
  printf '%s\n' "$control" | tr -d '\r' | grep -qi '\\Keyboard Layouts$' || return 0
  listing=$(timeout "$helper_seconds" "$WINE" reg query "$layouts" /s 2>/dev/null) ||
    die "cannot read $layouts"
  printf '%s\n' "$listing" | tr -d '\r' | awk '
    function flush() { if (quorvex) print key "\t" file }
    /^HKEY_/ { flush(); key = $0; sub(/.*\\/, "", key); file = ""; quorvex = 0 }
    /^ +Ime File +REG_SZ +/ { file = $0; sub(/^ +Ime File +REG_SZ +/, "", file) }
    /^ +Layout Text +REG_SZ +Quorvex$/ { quorvex = 1 }
    END { flush() }'
}

# The caption and texts of the box now open, as Windows holds them, in
# $actual, a line each.
read_box() {
  actual=$(timeout "$helper_seconds" "$WINE" "$QUORVEX_BOX_TEXT" </dev/null 2>/dev/null) || die "box-text found no box"
  say "box $BOX reads: $(printf '%s' "$actual" | tr '\n' '|')"
}

# The box's caption and texts must be these lines.
expect_box_text() {
  read_box
  expected=$(printf '%s\n' "$@")
  [ "$actual" = "$expected" ] || die "box $BOX reads '$actual', expected '$expected'"
}

# The same for a box whose text ends in the system's reason, which this
# script cannot know word for word: the caption, and the text's beginning.
expect_box_text_starting() {
  read_box
  [ "$(printf '%s\n' "$actual" | sed -n 1p)" = "$1" ] &&
    case "$(printf '%s\n' "$actual" | sed -n 2p)" in "$2"*) true ;; *) false ;; esac ||
    die "box $BOX reads '$actual', expected '$1' and a text starting '$2'"
}

case "$1" in
  # --- hooks, run by wine-run.sh ------------------------------------------
  hook-setup)
    # What the temporary directory holds before the installer runs.
    temp=$(temp_dir) || exit 1
    ls -A "$temp" >"$QUORVEX_WORK/temp-before"
    registered=$(quorvex_layouts) || exit 1
    [ -z "$registered" ] || die "the fresh prefix already has a Quorvex layout"
    if [ "$QUORVEX_CASE" = readonly ]; then
      table="$DRIVE_C/windows/system32/quorv07.mb"
      printf '%s' "$older_table" >"$table" && chmod a-w "$table" || die "cannot place $table"
    fi
    ;;
  hook-box)
    temp=$(temp_dir) || exit 1
    case "$QUORVEX_CASE:$BOX" in
      yes:1|no:1|endsession:1|swapped:1|readonly:1)
        expect_box_text "$question_title" "$question_text"
        # Both files are unpacked by now: the module's and the code table's
        # temporary files, and nothing else new.
        ls -A "$temp" | grep -vxF -f "$QUORVEX_WORK/temp-before" >"$QUORVEX_WORK/temp-new"
        module=$(grep -xE '~fs[0-9]+\.IME' "$QUORVEX_WORK/temp-new")
        table=$(grep -xE '~fs[0-9]+\.MB' "$QUORVEX_WORK/temp-new")
        [ "$(wc -l <"$QUORVEX_WORK/temp-new")" -eq 2 ] && [ -n "$module" ] && [ -n "$table" ] ||
          die "new temporary files at the question: $(tr '\n' ' ' <"$QUORVEX_WORK/temp-new")"
        cmp -s "$temp/$table" "$QUORVEX_CODE_TABLE" || die "$table differs from the code table"
        if [ "$QUORVEX_CASE" = endsession ]; then
          timeout "$helper_seconds" "$WINE" wineboot --end-session </dev/null >/dev/null 2>&1 ||
            die "wineboot --end-session failed"
          say "the session has ended"
        fi
        if [ "$QUORVEX_CASE" = swapped ]; then
          for name in "$module" "$table"; do
            rm -f "$temp/$name" && printf 'planted in place of %s\n' "$name" >"$temp/$name" ||
              die "cannot replace $name"
          done
          say "replaced $module and $table"
        fi
        ;;
      yes:2|swapped:2) expect_box_text "$completion_title" "$completion_text" ;;
      readonly:2) expect_box_text_starting "$error_title" "$copy_failed" ;;
      damaged:1) expect_box_text "quorvex-setup-damaged" "$damaged_message" ;;
      *) die "unexpected box $BOX ($BOX_TITLE)" ;;
    esac
    ;;
  hook-check)
    temp=$(temp_dir) || exit 1
    ls -A "$temp" >"$QUORVEX_WORK/temp-after"
    cmp -s "$QUORVEX_WORK/temp-before" "$QUORVEX_WORK/temp-after" ||
      die "the temporary directory holds: $(tr '\n' ' ' <"$QUORVEX_WORK/temp-after")"
    table="$DRIVE_C/windows/system32/quorv07.mb"
    registered=$(quorvex_layouts) || exit 1
    if [ "$QUORVEX_CASE" = yes ] || [ "$QUORVEX_CASE" = swapped ]; then
      cmp "$table" "$QUORVEX_CODE_TABLE" || die "quorv07.mb is not the code table"
      # Windows' name of the temporary directory: C:\users\NAME\Temp. The
      # module's copy stood in a directory of the run's own there.
      user=$(basename "$(dirname "$temp")")
      module="C:\\users\\$user\\Temp\\quorvex-*\\quorv07.ime"
      # One layout, with an input method's handle (E0xx) for Chinese (PRC,
      # 0804), the language of code page 936.
      key=${registered%%"	"*}
      file=${registered#*"	"}
      [ "$(printf '%s\n' "$registered" | wc -l)" -eq 1 ] &&
        printf '%s\n' "$file" | grep -qxE "C:\\\\users\\\\$user\\\\Temp\\\\quorvex-[0-9a-f]+\\\\quorv07\.ime" &&
        printf '%s\n' "$key" | grep -qxE 'e0[0-9a-f]{2}0804' ||
        die "registered layouts: '$registered', expected one with Ime File $module"
      say "registered: $registered"
    elif [ "$QUORVEX_CASE" = readonly ]; then
      [ "$(cat "$table")" = "$older_table" ] || die "the older quorv07.mb was changed"
      staged=$(ls -A "$DRIVE_C/windows/system32" | grep '^~qv') && die "left in system32: $staged"
      [ -z "$registered" ] || die "a layout was registered: $registered"
    else
      [ ! -e "$table" ] || die "quorv07.mb was installed"
      [ -z "$registered" ] || die "a layout was registered: $registered"
    fi
    ;;

  # --- the cases ------------------------------------------------------------
  yes | no | damaged | endsession | swapped | readonly)
    [ $# -ge 3 ] || die "usage: see the head of $self"
    QUORVEX_CASE=$1 installer=$2 QUORVEX_BOX_TEXT=$3 QUORVEX_CODE_TABLE=${4:-}
    QUORVEX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-e2e-wine.XXXXXX") || die "cannot make a directory"
    trap 'rm -rf "$QUORVEX_WORK"' EXIT
    trap 'exit 130' INT TERM
    export QUORVEX_CASE QUORVEX_BOX_TEXT QUORVEX_CODE_TABLE QUORVEX_WORK
    case "$1" in
      yes | swapped) boxes="--box $question_title y --box $completion_title Return" expect=0 ;;
      no) boxes="--box $question_title n" expect=0 ;;
      readonly) boxes="--box $question_title y --box $error_title Return" expect=1 ;;
      damaged) boxes="--box quorvex-setup-damaged Return" expect=1 ;;
      # The session ends while the question waits; the key (which a Yes/No
      # box ignores) is pressed only if the box is still there. 58 is the
      # low byte of STATUS_CONTROL_C_EXIT, which is what a POSIX parent sees.
      endsession) boxes="--box $question_title Escape" expect=58 ;;
    esac
    # The titles hold no blanks, so $boxes splits into its words.
    sh "$(dirname "$self")/../../scripts/wine-run.sh" $boxes --expect-exit "$expect" \
      --setup "sh '$self' hook-setup" --on-box "sh '$self' hook-box" \
      --check "sh '$self' hook-check" -- "$installer"
    ;;
  *) die "unknown case $1" ;;
esac
