# Shell functions shared by the wine-*.sh scripts; sourced, not run.
#
# wine_setup EXE        chooses the Wine loader for EXE's architecture and
#                       exports the environment every run uses
# wine_boot PREFIX      makes a fresh prefix (the loader must be chosen)
# wine_use_null_display makes the prefix create windows without any X display
# wine_stop PREFIX      ends every process of the prefix (wineserver -k) and
#                       waits until its server is gone
# wine_die MESSAGE      prints "SCRIPT: MESSAGE" on stderr and exits 125
# wine_bounded CMD...   runs a step of Wine's own (boot, registry) and ends it
#                       by its id if it has not finished in $wine_step_seconds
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
}

# The server that belongs to $WINEPREFIX (wineserver64 serves 32-bit
# programs too).
wine_server() {
  if [ -x /usr/lib/wine/wineserver64 ]; then
    wine_bounded /usr/lib/wine/wineserver64 "$@"
  else
    wine_bounded /usr/lib/wine/wineserver32 "$@"
  fi
}

wine_boot() {
  WINEPREFIX=$1
  export WINEPREFIX
  wine_bounded "$WINE" wineboot --init >/dev/null 2>&1 || wine_die "wineboot failed in $WINEPREFIX"
  # Without a window manager Wine would otherwise wait about two seconds
  # for one each time a window closes.
  wine_bounded "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 ||
    wine_die "cannot set the X11 driver's Managed value"
}

# Windows, message boxes included, exist and work without an X display;
# nothing is drawn. The desktop that wineboot started has no driver at all,
# so the prefix's processes are ended and started again. They are started
# here, with no output, and not by the first test: they would inherit its
# output and keep ctest waiting for the end of it while they live.
wine_use_null_display() {
  wine_bounded "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 ||
    wine_die "cannot select the null graphics driver"
  wine_stop "$WINEPREFIX"
  wine_bounded "$WINE" wineboot </dev/null >/dev/null 2>&1 || wine_die "cannot restart $WINEPREFIX"
}

wine_stop() {
  [ -d "$1" ] || return 0
  WINEPREFIX=$1 wine_server -k 2>/dev/null
  # -k returns at once; -w waits until the server has gone.
  WINEPREFIX=$1 wine_server -w 2>/dev/null
  return 0
}
