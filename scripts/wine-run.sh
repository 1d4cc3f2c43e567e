#!/bin/sh
# Runs a Windows program end to end under Wine on a virtual X display and
# answers its message boxes, unattended:
#
#   scripts/wine-run.sh [OPTIONS] -- EXE [ARGS...]
#
#   --box TITLE KEY     wait for a window titled TITLE (UTF-8; "*" takes the
#                       first window) and answer it with the xdotool key KEY
#                       (y, n, Return, Escape). Repeat for each box, in the
#                       order they come.
#   --expect-exit N     the program must end with exit code N
#   --setup COMMAND     run by sh after the prefix is made, before the program
#   --on-box COMMAND    run by sh each time a box has been found, before its
#                       key is pressed, with BOX (its number, from 1) and
#                       BOX_TITLE set; a failing command fails the run
#   --check COMMAND     run by sh after the program has ended, before the
#                       prefix goes; a failing check fails the run
#   --screenshot STEM   save box K as STEM-K.png when it is found, and the
#                       whole screen as STEM-failure.png when the run fails
#   --timeout SECONDS   the longest wait for each box and for the end (60)
#   --keep-prefix DIR   move the prefix to DIR at the end instead of removing it
#
# Every run gets a fresh 32-bit prefix (64-bit for a 64-bit program) with
# ANSI code page 936, its own Xvfb display, and no window manager. COMMANDs
# see WINEPREFIX, WINE (the loader, e.g. "$WINE" reg query ...), DISPLAY and
# DRIVE_C. At the end every process started is ended and the prefix removed.
#
# Exit status: with --expect-exit, 0 when every expectation held and 1 when
# one failed; without it, the program's exit code. 124: the program did not
# end in time; 125: the harness itself failed (no display, no box, ...).
set -u
. "$(dirname "$0")/wine-lib.sh"

# How often to look for a box and to press its key again.
poll_interval=0.2
key_retries=10

boxes=0
expect_exit="" setup="" on_box="" check="" shots="" timeout=60 keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --box)
      [ $# -ge 3 ] || wine_die "--box needs TITLE and KEY"
      boxes=$((boxes + 1))
      eval "box_title_$boxes=\$2 box_key_$boxes=\$3"
      shift 3 ;;
    --expect-exit) expect_exit=$2; shift 2 ;;
    --setup) setup=$2; shift 2 ;;
    --on-box) on_box=$2; shift 2 ;;
    --check) check=$2; shift 2 ;;
    --screenshot) shots=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --keep-prefix) keep=$2; shift 2 ;;
    --) shift; break ;;
    *) wine_die "unknown option $1 (see the head of this script)" ;;
  esac
done
[ $# -ge 1 ] || wine_die "usage: wine-run.sh [OPTIONS] -- EXE [ARGS...]"
exe=$1
shift
[ -f "$exe" ] || wine_die "no program $exe"
wine_setup "$exe"
for tool in Xvfb xdotool xprop; do
  command -v $tool >/dev/null || wine_die "$tool is missing (scripts/install-deps.sh wine)"
done

now() { date +%s.%N | cut -c1-14; }
elapsed() { echo "$1 $(now)" | awk '{ printf "%.1f", $2 - $1 }'; }
say() { echo "wine-run: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-wine.XXXXXX") || wine_die "cannot make a directory"
xvfb_pid="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  wine_stop "$work/prefix"
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  if [ -n "$keep" ] && [ -d "$work/prefix" ]; then
    rm -rf "$keep" && mv "$work/prefix" "$keep"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# screenshot NAME [WINDOW]: the window (default: the whole screen) as
# STEM-NAME.png.
screenshot() {
  [ -n "$shots" ] && import -display "$DISPLAY" -window "${2:-root}" "$shots-$1.png" 2>/dev/null
  return 0
}
fail() {
  echo "wine-run: FAIL: $*" >&2
  screenshot failure
  if [ -s "$work/stderr" ]; then
    echo "wine-run: the program's standard error:" >&2
    tail -n 20 "$work/stderr" >&2
  fi
  exit "${fail_status:-1}"
}

# A display of its own: Xvfb picks a free number and writes it to fd 3.
started=$(now)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
waited=0
until [ -s "$work/display" ]; do
  kill -0 "$xvfb_pid" 2>/dev/null || wine_die "Xvfb did not start: $(cat "$work/xvfb.log")"
  [ "$waited" -lt 100 ] || wine_die "Xvfb did not report its display"
  sleep 0.1
  waited=$((waited + 1))
done
DISPLAY=:$(cat "$work/display")
export DISPLAY

wine_boot "$work/prefix"
DRIVE_C=$WINEPREFIX/drive_c
export DRIVE_C
say "$(basename "$exe") ($(wine_pe_machine "$exe")): $WINEARCH prefix on display $DISPLAY ready in $(elapsed "$started") s"
if [ -n "$setup" ]; then sh -c "$setup" || fail "setup failed: $setup"; fi

# Visible top-level windows with their titles, "ID<TAB>TITLE" a line. Wine
# sets the legacy WM_NAME to "??" without a generated locale; _NET_WM_NAME
# holds the title in UTF-8.
visible_windows() {
  for id in $(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null); do
    title=$(LC_ALL=C.UTF-8 xprop -id "$id" _NET_WM_NAME 2>/dev/null |
            sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
    [ -n "$title" ] && printf '%s\t%s\n' "$id" "$title"
  done
}

run_started=$(now)
"$WINE" "$exe" "$@" >"$work/stdout" 2>"$work/stderr" &
program_pid=$!

deadline() { echo "$(now) $timeout" | awk '{ printf "%d", $1 + $2 }'; }
running() { kill -0 "$program_pid" 2>/dev/null; }

k=1
while [ "$k" -le "$boxes" ]; do
  eval "want=\$box_title_$k key=\$box_key_$k"
  until_time=$(deadline)
  found=""
  while [ -z "$found" ]; do
    windows=$(visible_windows)
    if [ "$want" = "*" ]; then
      found=$(printf '%s\n' "$windows" | sed -n '1p')
    else
      found=$(printf '%s\n' "$windows" | awk -F '\t' -v t="$want" '$2 == t { print; exit }')
    fi
    [ -n "$found" ] && break
    running || fail "the program ended before box $k ($want)"
    if [ "$(date +%s)" -ge "$until_time" ]; then
      open=$(printf '%s\n' "$windows" | cut -f2 | sed '/^$/d' | tr '\n' ' ')
      fail_status=125 fail "no box $k ($want) within $timeout s${open:+ (windows open: $open)}"
    fi
    sleep "$poll_interval"
  done
  id=${found%%"	"*}
  title=${found#*"	"}
  screenshot "$k" "$id"
  if [ -n "$on_box" ]; then
    BOX=$k BOX_TITLE=$title sh -c "$on_box" || fail "box $k ($title): failed: $on_box"
  fi
  tries=0
  while xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | grep -qx "$id"; do
    [ "$tries" -lt "$key_retries" ] || fail_status=125 fail "box $k ($title) did not take the key $key"
    xdotool windowfocus --sync "$id" 2>/dev/null
    xdotool key --clearmodifiers "$key" 2>/dev/null
    tries=$((tries + 1))
    sleep "$poll_interval"
  done
  say "box $k '$title' answered with $key"
  k=$((k + 1))
done

until_time=$(deadline)
while running; do
  if [ "$(date +%s)" -ge "$until_time" ]; then
    extra=$(visible_windows | cut -f2 | tr '\n' ' ')
    fail_status=124 fail "the program did not end within $timeout s${extra:+ (windows open: $extra)}"
  fi
  sleep "$poll_interval"
done
wait "$program_pid"
status=$?
program_pid=""
say "exit code $status after $(elapsed "$run_started") s"

if [ -n "$check" ]; then sh -c "$check" || fail "check failed: $check"; fi
if [ -n "$expect_exit" ]; then
  [ "$status" -eq "$expect_exit" ] || fail "exit code $status, expected $expect_exit"
  exit 0
fi
exit "$status"
