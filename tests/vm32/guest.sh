#!/bin/sh
# The guest side of tests/vm32/host.sh: PID 1 of the VM hands over to this
# script, which reads its orders from the kernel command line:
#
#   quorvex.mode=prepare   make the ready Wine prefix on the (writable) disk
#   quorvex.mode=test      run the i686 build's tests, each part in a fresh
#                          copy of the ready prefix
#   quorvex.shares=TAG=DIR,...  9p shares to mount read-only at DIR; the
#                          first is the source tree
#   quorvex.build=DIR      the i686 build
#
# Results go to the "out" share: a line "NAME PASS|FAIL" per test in
# results, and this script's exit code in status. Then the VM powers off.
set -u

out=/out
ready=/var/lib/quorvex-vm/prefix
box_answer=$out/box-answer.exe
# Under emulation a Wine process takes seconds to start and wineboot over a
# minute; these bound single steps (wine_step_seconds, once wine-lib.sh is
# read, too), the host bounds the whole run.
helper_seconds=300
box_seconds=600

say() { printf 'guest: %s\n' "$*"; }
arg() { tr ' ' '\n' </proc/cmdline | sed -n "s/^quorvex\\.$1=//p"; }
now() { date +%s; }

mount_all() {
  mountpoint -q /sys || mount -t sysfs sysfs /sys
  mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
  mount -t tmpfs tmpfs /tmp
  mkdir -p "$out"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out "$out" || return 1
  # The shares do not change while the guest runs, so the guest may cache
  # them; uncached, Wine's mapping of a program straight from the share
  # never completes.
  for share in $(arg shares | tr ',' ' '); do
    mkdir -p "${share#*=}" &&
      mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose,ro "${share%%=*}" "${share#*=}" ||
      return 1
  done
}

# fresh_prefix NAME: WINEPREFIX becomes a copy of the ready prefix that
# costs nothing to make: an overlay whose changes go to the disk, which the
# host attached as a snapshot (memory is too small for the tests' large
# sparse files).
fresh_prefix() {
  layer=/var/tmp/prefix-$1
  mkdir -p "$layer/changes" "$layer/work" "$layer/prefix"
  mount -t overlay overlay -o "lowerdir=$ready,upperdir=$layer/changes,workdir=$layer/work" "$layer/prefix" ||
    return 1
  WINEPREFIX=$layer/prefix DRIVE_C=$layer/prefix/drive_c
  export WINEPREFIX DRIVE_C
  # The prefix's own processes start here, with no output: started by the
  # first test they would inherit its output and keep ctest waiting. The
  # server stays until drop_prefix: under emulation, starting it and those
  # processes again for every test costs about a minute each time.
  wine_server -p || return 1
  wine_bounded "$WINE" wineboot </dev/null >/dev/null 2>&1
}

drop_prefix() {
  wine_stop "$WINEPREFIX"
  umount "$WINEPREFIX"
}

record() { printf '%s %s\n' "$1" "$2" >>"$out/results"; }

prepare() {
  # Any 32-bit Windows program selects the 32-bit loader.
  wine_setup /usr/lib/i386-linux-gnu/wine/i386-windows/wineboot.exe
  rm -rf "$ready"
  mkdir -p "$ready"
  # There is no display at all: the null graphics driver has to be chosen
  # before the prefix is made, or wineboot fails creating its windows.
  printf '%s\n' 'WINE REGISTRY Version 2' '#arch=win32' '' \
    '[Software\\Wine\\Drivers]' '"Graphics"="null"' >"$ready/user.reg"
  WINEPREFIX=$ready
  export WINEPREFIX
  started=$(now)
  # Wine waits for the new prefix a fixed time only, which emulation on a
  # busy machine can exceed: the program asked for then fails to start while
  # wineboot goes on making the prefix. So the prefix is done when all of
  # its processes have ended, and is proved by a second, plain start.
  wine_bounded "$WINE" wineboot --init </dev/null >/dev/null 2>"$out/wineboot.log"
  wine_server -w
  wine_bounded "$WINE" wineboot </dev/null >/dev/null 2>>"$out/wineboot.log" ||
    { tail -n 20 "$out/wineboot.log"; say "wineboot failed"; return 1; }
  wine_stop "$ready"
  grep -qxF '"Graphics"="null"' "$ready/user.reg" || { say "the prefix lost the null driver"; return 1; }
  say "prefix ready in $(($(now) - started)) s"
}

# The build's unit tests, as ctest runs them: the installer's end-to-end
# tests need a display and come next, the exe checks need the cross tools
# and the host's independent readers (pefile, osslsigncode).
unit_tests() {
  fresh_prefix unit || return 1
  { ctest --test-dir "$build" -LE e2e-wine \
      -E '^(wine_harness_demo_box|installer_exe_check|installer_one_road)$' \
      --no-tests=error --output-on-failure --timeout "$helper_seconds"
    echo $? >/tmp/ctest.status
  } 2>&1 | tee /tmp/ctest.log
  status=$(cat /tmp/ctest.status)
  awk '$2 == "Test" && $3 ~ /^#[0-9]+:$/ { print $4, (/ Passed / ? "PASS" : "FAIL") }' \
    /tmp/ctest.log >>"$out/results"
  drop_prefix
  return $status
}

# installer_case CASE INSTALLER BOX_TEXT [CODE_TABLE]: one of the installer's
# end-to-end cases with the arguments ctest would give installer_test.sh,
# whose checks (installer_checks.sh) run before, at each box, and after. The
# boxes are read with box-text and answered with box-answer, both in the
# prefix.
installer_case() {
  QUORVEX_CASE=$1 installer=$2 QUORVEX_BOX_TEXT=$3 QUORVEX_CODE_TABLE=${4:-} QUORVEX_TEMP_DIR=
  case "$1" in
    yes) answers="6 1" expect=0 ;;  # IDYES, then IDOK
    unicode-temp) answers="6 1" expect=0 QUORVEX_TEMP_DIR='C:\用户临时' ;;
    no) answers=7 expect=0 ;;       # IDNO
    damaged) answers=1 expect=1 ;;  # IDOK
  esac
  QUORVEX_WORK=/tmp/work-$1-$QUORVEX_CODE_PAGE
  mkdir -p "$QUORVEX_WORK"
  export QUORVEX_CASE QUORVEX_BOX_TEXT QUORVEX_CODE_TABLE QUORVEX_TEMP_DIR QUORVEX_WORK
  checks=$src/tests/e2e-wine/installer_checks.sh

  sh "$checks" hook-setup || return 1
  "$WINE" "$installer" >"$QUORVEX_WORK/stdout" 2>"$QUORVEX_WORK/stderr" &
  pid=$!
  box=0
  for answer in $answers; do
    box=$((box + 1))
    deadline=$(($(now) + box_seconds))
    until text=$(timeout "$helper_seconds" "$WINE" "$QUORVEX_BOX_TEXT" </dev/null 2>/dev/null); do
      kill -0 "$pid" 2>/dev/null || { say "the installer ended before box $box"; return 1; }
      [ "$(now)" -lt "$deadline" ] || { say "no box $box within $box_seconds s"; return 1; }
      sleep 1
    done
    BOX=$box BOX_TITLE=$(printf '%s\n' "$text" | sed -n 1p) sh "$checks" hook-box || return 1
    timeout "$helper_seconds" "$WINE" "$box_answer" "$answer" </dev/null ||
      { say "box $box did not take the answer $answer"; return 1; }
  done
  deadline=$(($(now) + box_seconds))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(now)" -lt "$deadline" ] || { say "the installer did not end within $box_seconds s"; return 1; }
    sleep 1
  done
  wait "$pid"
  status=$?
  pid=""
  say "$(basename "$installer") ended with exit code $status"
  [ "$status" -eq "$expect" ] || { say "exit code $status, expected $expect"; return 1; }
  sh "$checks" hook-check
}

# run_installer_case NAME [--code-page CP] CASE INSTALLER BOX_TEXT [CODE_TABLE]
run_installer_case() {
  name=$1
  shift
  QUORVEX_CODE_PAGE=936
  if [ "$1" = --code-page ]; then
    QUORVEX_CODE_PAGE=$2
    shift 2
  fi
  say "$name"
  # The locale that gives the code page, for the prefix's processes too.
  LC_ALL=$(wine_locale_for_code_page "$QUORVEX_CODE_PAGE") || { record "$name" FAIL; return 1; }
  export LC_ALL QUORVEX_CODE_PAGE
  fresh_prefix "$name" || { record "$name" FAIL; return 1; }
  pid=""
  if installer_case "$@"; then result=PASS; else result=FAIL; fi
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  drop_prefix
  say "$name: $result"
  record "$name" "$result"
  [ "$result" = PASS ]
}

# Every program that guest-programs names is here: the check that the
# scripts call no other (check_guest_commands.py) relies on that list.
programs_present() {
  missing=$(grep -v '^#' "$src/tests/vm32/guest-programs" | while read -r program; do
    command -v "$program" >/dev/null || printf '%s ' "$program"
  done)
  [ -z "$missing" ] || say "guest-programs names what this guest lacks: $missing"
  if [ -z "$missing" ]; then record guest_programs PASS; else record guest_programs FAIL; fi
  [ -z "$missing" ]
}

run_tests() {
  build=$(arg build)
  modprobe overlay || return 1
  # ctest keeps its logs in the build, which is read-only here.
  mount -t tmpfs tmpfs "$build/Testing" || return 1
  wine_setup "$build/quorvex-setup.exe"
  failures=0
  programs_present || failures=$((failures + 1))
  unit_tests || failures=$((failures + 1))
  # The cases exactly as the build registers them for ctest: Yes, No and a
  # damaged description in each code page (936, 1252, 932, 65001), and a
  # temporary directory that code page 1252 cannot spell.
  ctest --test-dir "$build" -N -V -R '^wine_installer_(yes|no|damaged|unicode_temp)(_cp[0-9]+)?$' |
    sed -n 's/^[0-9]*: Test command: //p' >/tmp/cases
  ctest --test-dir "$build" -N -R '^wine_installer_(yes|no|damaged|unicode_temp)(_cp[0-9]+)?$' |
    sed -n 's/^ *Test *#[0-9]*: //p' >/tmp/names
  [ "$(wc -l </tmp/cases)" -eq 13 ] && [ "$(wc -l </tmp/names)" -eq 13 ] ||
    { say "the build does not register the 13 installer cases"; return 1; }
  exec 3</tmp/names
  while read -r command; do
    read -r name <&3
    eval "set -- $command"
    # sh installer_test.sh [--code-page CP] CASE INSTALLER BOX_TEXT [CODE_TABLE]
    shift 2
    run_installer_case "$name" "$@" </dev/null || failures=$((failures + 1))
  done </tmp/cases
  exec 3<&-
  [ "$failures" -eq 0 ]
}

main() {
  # Standard input stays the console otherwise: a Wine console program
  # reading a terminal it does not own is stopped, and a test hangs.
  exec </dev/null
  mount_all || { say "cannot mount the shares"; return 125; }
  src=$(arg shares | cut -d, -f1 | cut -d= -f2)
  . "$src/scripts/wine-lib.sh"
  wine_step_seconds=900
  say "Linux $(uname -r), $(uname -m); running $(arg mode)"
  case "$(arg mode)" in
    prepare) prepare ;;
    test) run_tests ;;
    *) say "unknown mode"; return 125 ;;
  esac
}

# PID 1 must not end: the kernel would panic. main runs in a subshell, and
# whatever happens there the status is written and the VM powered off.
(main)
status=$?
[ -d "$out" ] && echo "$status" >"$out/status"
say "status $status"
sync
mount -o remount,ro / 2>/dev/null
echo o >/proc/sysrq-trigger
sleep 60
