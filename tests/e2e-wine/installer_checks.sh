#!/bin/sh
# What the installer's end-to-end runs check, at three points of a run in a
# fresh Wine prefix:
#
#   installer_checks.sh hook-setup   before the installer starts
#   installer_checks.sh hook-box     at each box it shows (BOX=1, 2, ...)
#   installer_checks.sh hook-check   after it has ended
#
# installer_test.sh runs them through the harness on a virtual display, and
# tests/vm32/guest.sh in the 32-bit VM; so this script calls no program that
# the VM's guest lacks (tests/vm32/check_guest_commands.py holds it to that).
# They see WINE, WINEPREFIX, DRIVE_C and LC_ALL as the run has them, and:
#
#   QUORVEX_CASE        yes, no, damaged, endsession, swapped, readonly or
#                       unicode-temp (installer_test.sh says what each does)
#   QUORVEX_BOX_TEXT    box-text (box_text.cpp) of the installer's build
#   QUORVEX_CODE_TABLE  the code table the installer carries
#   QUORVEX_CODE_PAGE   the ANSI code page the run has
#   QUORVEX_TEMP_DIR    for unicode-temp: the Windows path of the temporary
#                       directory the run is given
#   QUORVEX_WORK        a directory of the run's own on this side
set -u
self=$0

box_texts_header=$(dirname "$self")/../support/box_texts.h
. "$(dirname "$self")/../support/box_text.sh"
# The system's texts in UTF-8, from the tests' one set of box texts. Whatever
# the code page, every box must read as exactly these.
question_title=$(box_text QuestionCaption) && question_text=$(box_text StartQuestion) &&
  completion_title=$(box_text InfoCaption) && completion_text=$(box_text Completed) &&
  error_title=$(box_text ErrorCaption) && copy_failed=$(box_text CopyFailed) || exit 2
older_table="an older code table"
damaged_message="Error reading FileSource1.FileData: Wrong file type"
layouts='HKLM\System\CurrentControlSet\Control\Keyboard Layouts'
# The longest that a helper program run in the prefix may take.
helper_seconds=60

# printf, not echo: Windows paths hold backslashes.
say() { printf 'installer_checks: %s\n' "$*"; }
die() { printf 'installer_checks: FAIL: %s\n' "$*" >&2; exit 1; }

# The user's temporary directory in the prefix (GetTempPathW's answer), as a
# path on this side.
temp_dir() {
  if [ -n "${QUORVEX_TEMP_DIR:-}" ]; then
    set -- "$DRIVE_C/$(printf '%s' "${QUORVEX_TEMP_DIR#C:\\}" | tr '\\' /)"
  else
    set -- "$DRIVE_C"/users/*/Temp
  fi
  [ $# -eq 1 ] && [ -d "$1" ] || die "not one temporary directory in the prefix: $*"
  echo "$1"
}

# The same as Windows names it, as a pattern for grep -E.
windows_temp_pattern() {
  if [ -n "${QUORVEX_TEMP_DIR:-}" ]; then
    printf '%s\n' "$QUORVEX_TEMP_DIR" | sed 's/\\/\\\\/g'
  else
    temp=$(temp_dir) || exit 1
    printf 'C:\\\\users\\\\%s\\\\Temp\n' "$(basename "$(dirname "$temp")")"
  fi
}

# reg LOCALE ARGS...: reg.exe ARGS under LOCALE, its output in
# $QUORVEX_WORK/reg.out. A busy machine may see it refused while the
# prefix's services start (Wine waits for them a fixed time only): it is
# tried again, and a last failure fails the check with Wine's output, never
# reads as an empty registry. Every key asked for exists.
reg_tries=4
reg() {
  locale=$1
  shift
  try=1
  until timeout "$helper_seconds" env LC_ALL="$locale" "$WINE" reg "$@" \
      </dev/null >"$QUORVEX_WORK/reg.out" 2>"$QUORVEX_WORK/reg.err"; do
    [ "$try" -lt "$reg_tries" ] ||
      die "reg $* failed $try times: $(tr '\r\n' '  ' <"$QUORVEX_WORK/reg.err")"
    sleep "$try"
    try=$((try + 1))
  done
}

# reg.exe's listing, in UTF-8: it writes to a pipe in the console's code
# page, which for the Chinese locale spells every character of a Chinese
# path, whatever the locale of the run itself.
reg_query() {
  reg zh_CN.UTF-8 query "$@" || exit 1
  iconv -f GBK -t UTF-8 <"$QUORVEX_WORK/reg.out" | tr -d '\r'
}

# The layouts registered under the name Quorvex, "KEY<TAB>IME FILE" a line.
# A fresh prefix has no Keyboard Layouts key at all.
quorvex_layouts() {
  control=$(reg_query "${layouts%\\*}") || die "cannot read ${layouts%\\*}"
  printf '%s\n' "$control" | grep -qi '\\Keyboard Layouts$' || return 0
  listing=$(reg_query "$layouts" /s) || die "cannot read $layouts"
  printf '%s\n' "$listing" | awk '
    function flush() { if (quorvex) print key "\t" file }
    /^HKEY_/ { flush(); key = $0; sub(/.*\\/, "", key); file = ""; quorvex = 0 }
    /^ +Ime File +REG_SZ +/ { file = $0; sub(/^ +Ime File +REG_SZ +/, "", file) }
    /^ +Layout Text +REG_SZ +Quorvex$/ { quorvex = 1 }
    END { flush() }'
}

# The language of the layout Wine registers: the user's, which follows the
# locale that gives the run its code page.
layout_language() {
  case "$QUORVEX_CODE_PAGE" in
    936) echo 0804 ;;
    932) echo 0411 ;;
    *) echo 0409 ;;
  esac
}

# The caption and texts of the box now open, as Windows holds them (UTF-16,
# printed in UTF-8), in $actual, a line each.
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

installed() { [ "$QUORVEX_CASE" = yes ] || [ "$QUORVEX_CASE" = swapped ] || [ "$QUORVEX_CASE" = unicode-temp ]; }

case "$1" in
  hook-setup)
    if [ -n "${QUORVEX_TEMP_DIR:-}" ]; then
      # A temporary directory whose name the run's code page cannot spell, as
      # a user name outside it gives.
      mkdir -p "$DRIVE_C/$(printf '%s' "${QUORVEX_TEMP_DIR#C:\\}" | tr '\\' /)" || die "cannot make $QUORVEX_TEMP_DIR"
      for variable in TEMP TMP; do
        reg "$LC_ALL" add 'HKCU\Environment' /v "$variable" /d "$QUORVEX_TEMP_DIR" /f || exit 1
      done
    fi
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
      yes:1|no:1|endsession:1|swapped:1|readonly:1|unicode-temp:1)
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
      yes:2|swapped:2|unicode-temp:2) expect_box_text "$completion_title" "$completion_text" ;;
      readonly:2) expect_box_text_starting "$error_title" "$copy_failed" ;;
      damaged:1) expect_box_text "quorvex-setup-damaged" "$damaged_message" ;;
      *) die "unexpected box $BOX (${BOX_TITLE:-})" ;;
    esac
    ;;
  hook-check)
    temp=$(temp_dir) || exit 1
    ls -A "$temp" >"$QUORVEX_WORK/temp-after"
    cmp -s "$QUORVEX_WORK/temp-before" "$QUORVEX_WORK/temp-after" ||
      die "the temporary directory holds: $(tr '\n' ' ' <"$QUORVEX_WORK/temp-after")"
    table="$DRIVE_C/windows/system32/quorv07.mb"
    registered=$(quorvex_layouts) || exit 1
    if installed; then
      cmp "$table" "$QUORVEX_CODE_TABLE" || die "quorv07.mb is not the code table"
      # The module's copy stood in a directory of the run's own in the
      # temporary directory; one layout, with an input method's handle
      # (E0xx) for the user's language.
      temp_pattern=$(windows_temp_pattern) || exit 1
      key=${registered%%"	"*}
      file=${registered#*"	"}
      [ "$(printf '%s\n' "$registered" | wc -l)" -eq 1 ] &&
        printf '%s\n' "$file" | grep -qxE "$temp_pattern\\\\quorvex-[0-9a-f]+\\\\quorv07\.ime" &&
        printf '%s\n' "$key" | grep -qxE "e0[0-9a-f]{2}$(layout_language)" ||
        die "registered layouts: '$registered', expected one with Ime File $temp_pattern\\quorvex-*\\quorv07.ime"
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
  *) die "unknown hook $1" ;;
esac
