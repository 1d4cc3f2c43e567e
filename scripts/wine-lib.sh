# Shell functions shared by the wine-*.sh scripts; sourced, not run.
#
# wine_setup EXE        chooses the Wine loader for EXE's architecture and
#                       exports the environment every run uses
# wine_boot PREFIX      makes a fresh prefix (the loader must be chosen)
# wine_use_null_display makes the prefix create windows without any X display
# wine_stop PREFIX      ends every process of the prefix (wineserver -k) and
#                       waits until its server is gone
# wine_die MESSAGE      prints "SCRIPT: MESSAGE" on stderr and exits 125
# wine_bounded CMD...   runs a command of Wine's and ends it by its id if it
#                       has not finished in $wine_step_seconds
# wine_step WHAT CMD... runs a step of Wine's own set-up (boot, registry):
#                       bounded, tried again while Wine refuses it, and on
#                       a last failure dies naming WHAT with Wine's output
#
# After wine_setup: $WINE is the loader to run programs with, and WINEARCH,
# WINELOADER, WINEDEBUG, WINEDLLOVERRIDES and LC_ALL are exported. LC_ALL
# zh_CN.UTF-8 gives the programs ANSI code page 936; Wine goes by the name,
# no generated glibc locale is needed. QUORVEX_WINE_LOCALE names another
# locale for a run (C.UTF-8: code page 1252, and Unix file names in UTF-8,
# which a locale that glibc lacks would not give); wine_locale_for_code_page
# CP prints the one for an ANSI code page (65001 comes from the program's
# manifest, tests/e2e-wine/utf8_code_page.py).

# A fresh prefix boots in 5 to 15 s; a step that takes this long has hung.
wine_step_seconds=120

wine_locale_for_code_page() {
  case "$1" in
    936) echo zh_CN.UTF-8 ;;
    1252) echo C.UTF-8 ;;
    # Only with a program whose manifest asks for UTF-8 (activeCodePage).
    65001) echo C.UTF-8 ;;
    932) echo ja_JP.UTF-8 ;;
    *) return 1 ;;
  esac
}

wine_bounded() {
  timeout "$wine_step_seconds" "$@"
}

# A step that Wine refuses is tried this often in all, a second more apart
# each time: while a prefix starts, on a busy machine, Wine may turn a
# program away (it waits for the prefix's set-up a fixed time only).
wine_step_tries=4

wine_step() {
  what=$1
  shift
  # Into a file, not a pipe: the prefix's processes that a step starts
  # inherit its output and outlive it, and a pipe would wait for them.
  log=$(mktemp "${TMPDIR:-/tmp}/quorvex-wine-step.XXXXXX") || wine_die "cannot make a file for $what"
  try=1
  while :; do
    wine_bounded "$@" </dev/null >"$log" 2>&1
    status=$?
    [ "$status" -ne 0 ] || { rm -f "$log"; return 0; }
    [ "$try" -lt "$wine_step_tries" ] || break
    sleep "$try"
    try=$((try + 1))
  done
  {
    echo "$(basename "$0"): Wine's set-up step failed: $what"
    echo "$(basename "$0"): $* exited with $status (124: still running after ${wine_step_seconds} s), $try tries; its output:"
    sed 's/^/  | /' "$log" | tail -n 30
  } >&2
  rm -f "$log"
  exit 125
}

wine_die() {
  echo "$(basename "$0"): $*" >&2
  exit 125
}

# Prints i386 or x86_64, the machine a PE executable is built for.
wine_pe_machine() {
  # The PE header's offset stands at 0x3C; its machine field 4 bytes in.
  pe_offset=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$pe_offset" ] || return 1
  machine=$(od -An -t x2 -j $((pe_offset + 4)) -N 2 "$1" | tr -d ' ')
  case "$machine" in
    014c) echo i386 ;;
    8664) echo x86_64 ;;
    *) return 1 ;;
  esac
}

# True when this machine runs the 32-bit Wine loader. Some kernels are built
# or booted without IA-32 emulation: every 32-bit program fails there with
# "Exec format error".
wine_can_run_i386() {
  [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}

wine_setup() {
  arch=$(wine_pe_machine "$1") || wine_die "$1 is not a Windows executable"
  case "$arch" in
    i386)
      wine_can_run_i386 ||
        wine_die "this machine cannot run 32-bit programs (no IA-32 emulation in the kernel);" \
                 "build with cmake/mingw-x86_64.cmake to test here (see doc/win32.md)"
      WINE=/usr/lib/wine/wine
      WINEARCH=win32
      ;;
    x86_64)
      [ -x /usr/lib/wine/wine64 ] || wine_die "wine64 is not installed (scripts/install-deps.sh wine)"
      WINE=/usr/lib/wine/wine64
      WINEARCH=win64
      ;;
  esac
  # Wine starts further processes of the prefix (services, the desktop)
  # with WINELOADER.
  WINELOADER=$WINE
  WINEDEBUG=${WINEDEBUG:--all}
  # No offer to download Mono or Gecko.
  WINEDLLOVERRIDES="mscoree,mshtml="
  LC_ALL=${QUORVEX_WINE_LOCALE:-zh_CN.UTF-8}
  export WINE WINEARCH WINELOADER WINEDEBUG WINEDLLOVERRIDES LC_ALL
  wine_check_locale "$1"
}

# Wine names Unix files in the locale's charset: under a locale that glibc
# lacks, a path outside ASCII names nothing, and Wine says only that it
# cannot open the program (c0000135). Said here, with what to do, instead.
wine_check_locale() {
  case "$LC_ALL" in C.* | POSIX) return 0 ;; esac
  where=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  # Only bytes outside printable ASCII need the locale's charset.
  printf '%s%s' "$where" "${TMPDIR:-}" | LC_ALL=C grep -q '[^ -~]' || return 0
  locale -a 2>/dev/null | grep -qix "${LC_ALL%%.*}.utf-\{0,1\}8" && return 0
  wine_die "the path $where holds characters outside ASCII, which Wine finds only under" \
           "a generated locale, and this machine lacks $LC_ALL; generate it (as root:" \
           "localedef -i ${LC_ALL%%.*} -f UTF-8 $LC_ALL, or scripts/install-deps.sh wine)"
}

# The server that belongs to $WINEPREFIX (wineserver64 serves 32-bit
# programs too).
wine_server_program() {
  if [ -x /usr/lib/wine/wineserver64 ]; then
    echo /usr/lib/wine/wineserver64
  else
    echo /usr/lib/wine/wineserver32
  fi
}
wine_server() {
  wine_bounded "$(wine_server_program)" "$@"
}

wine_boot() {
  WINEPREFIX=$1
  export WINEPREFIX
  wine_step "making the prefix $WINEPREFIX (wineboot --init)" "$WINE" wineboot --init
  # wineboot returns while the services it started still set the prefix
  # up; a program started meanwhile waits for them a fixed time only, which
  # a busy machine exceeds. The prefix is ready once every process of it has
  # ended and its server has gone.
  wine_step "waiting for the prefix's first boot to finish (wineserver -w)" \
    "$(wine_server_program)" -w
  [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/user.reg" ] ||
    wine_die "wineboot --init ended without making the registry of $WINEPREFIX"
  # Without a window manager Wine would otherwise wait about two seconds
  # for one each time a window closes.
  wine_step "setting the X11 driver's Managed value (reg add)" \
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
}

# Windows, message boxes included, exist and work without an X display;
# nothing is drawn. The desktop that wineboot started has no driver at all,
# so the prefix's processes are ended and started again. They are started
# here, with no output, and not by the first test: they would inherit its
# output and keep ctest waiting for the end of it while they live.
wine_use_null_display() {
  wine_step "selecting the null graphics driver (reg add)" \
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  wine_stop "$WINEPREFIX"
  wine_step "restarting the prefix with the null driver (wineboot)" "$WINE" wineboot
}

wine_stop() {
  [ -d "$1" ] || return 0
  WINEPREFIX=$1 wine_server -k 2>/dev/null
  # -k returns at once; -w waits until the server has gone.
  WINEPREFIX=$1 wine_server -w 2>/dev/null
  return 0
}
