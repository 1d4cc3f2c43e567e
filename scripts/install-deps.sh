#!/bin/sh
# Installs with apt-get what a make target needs and this Debian machine
# lacks, and says what it installs and for which target. Does nothing for
# packages already present; needs root to install (or sudo without a
# password).
#   scripts/install-deps.sh [--for TARGET] GROUP...
# Each group is what one kind of work needs:
#   build       every target that builds: a C++ compiler, CMake and make, and
#               OpenSSL's libcrypto, with which formtool verifies signatures
#               (optional to CMake: without it formtool compares digests only)
#   googletest  the targets that build the tests (make build, make test,
#               make test-sanitize, make coverage, make test-win32)
#   test        make test beyond the build: pefile, the independent PE reader
#               that the executable tests check against, and osslsigncode
#               and openssl, which sign an installer as an author would
#   sanitize    make test-sanitize: clang and its sanitizer run times
#   fuzz        make fuzz: clang and libFuzzer
#   bench       make bench: LZ4, the peer the codec is measured against;
#               make bench-installer: time, which reads a run's peak memory
#   coverage    make coverage: gcov's reader
#   format      make format-check and make format: the pinned clang-format
#   win32       make win32 and make installer: the i686 MinGW-w64 cross
#               compiler and its binutils (windres, objdump), nothing else
#   wine        make test-win32: Wine, 32- and 64-bit, a virtual display and
#               what reads it, a CJK font, and the x86_64 cross compiler for
#               machines that cannot run 32-bit programs (doc/testing.md);
#               and the locales the tests run Wine in, generated: Wine takes
#               the code page from a locale's name alone, but names Unix files
#               in its charset, so from a clone under a path outside ASCII a
#               locale that glibc lacks cannot even find the program
#   vm          make test-win32-vm: QEMU and the guest's root builder
#
# Only the wine group adds a foreign architecture: the 32-bit Wine loader is
# the i386 package wine32:i386, so dpkg must take i386 packages first
# (dpkg --add-architecture i386), and it brings i386 copies of the C library
# and the other libraries Wine loads. Such a library must stand at the same
# version for both architectures, and the archive offers only its newest one,
# so on a machine behind the archive apt upgrades the amd64 copies too, with
# whatever depends on them at an exact version (libc6, libsystemd0 and
# systemd, libssl3, ...). The script lists such upgrades before it installs.
#
# Without dpkg (another system, or a machine where nothing may be installed)
# it looks for the groups' tools themselves and goes on when they are there;
# libraries it cannot look for (GoogleTest, LZ4) are left to CMake, which
# says when one is missing.
#
# QUORVEX_DEPS_DRY_RUN=1 prints what the target needs and what would be
# installed, and installs nothing.
set -eu

build="cmake make g++ libssl-dev"
googletest="googletest libgtest-dev"
test="python3-pefile osslsigncode openssl"
sanitize="clang libclang-rt-14-dev"
fuzz="clang libclang-rt-14-dev"
bench="liblz4-dev time"
coverage="python3"
format="clang-format-14"
win32="g++-mingw-w64-i686 binutils-mingw-w64-i686"
# wine64 and the x86_64 compiler: for machines that cannot run 32-bit programs,
# where the Windows tests run as 64-bit programs (doc/win32.md).
wine="wine wine32:i386 wine64 xvfb xdotool x11-utils fonts-wqy-microhei imagemagick g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 locales"
vm="qemu-system-x86 qemu-utils debootstrap e2fsprogs python3"

# The commands each group stands for, for systems without dpkg. A word with
# a "|" is any one of its alternatives.
build_tools="cmake make c++|g++|clang++"
googletest_tools=""
test_tools="python3 osslsigncode openssl"
sanitize_tools="clang++"
fuzz_tools="clang++"
bench_tools="/usr/bin/time"
coverage_tools="python3 gcov"
format_tools="clang-format-14|clang-format"
win32_tools="i686-w64-mingw32-g++-posix i686-w64-mingw32-windres i686-w64-mingw32-objdump"
wine_tools="/usr/lib/wine/wine64 /usr/lib/wine/wineserver64|/usr/lib/wine/wineserver32 Xvfb xdotool xprop x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres"
vm_tools="qemu-system-x86_64 qemu-img debootstrap mke2fs python3"

say() { echo "install-deps: $*"; }
fail() { echo "install-deps: $*" >&2; exit 1; }

target=""
if [ "${1:-}" = "--for" ]; then
  [ $# -ge 2 ] || { echo "usage: install-deps.sh [--for TARGET] GROUP..." >&2; exit 2; }
  target="$2: "
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: install-deps.sh [--for TARGET] GROUP... (see the script's head)" >&2; exit 2; }
wanted=""
tools=""
for group in "$@"; do
  case "$group" in
    build|googletest|test|sanitize|fuzz|bench|coverage|format|win32|wine|vm) ;;
    *) echo "install-deps: unknown group $group" >&2; exit 2 ;;
  esac
  eval "packages=\$$group group_tools=\$${group}_tools"
  for package in $packages; do
    case " $wanted " in *" $package "*) ;; *) wanted="${wanted:+$wanted }$package" ;; esac
  done
  tools="$tools $group_tools"
done
dry_run=${QUORVEX_DEPS_DRY_RUN:-}
[ -z "$dry_run" ] || say "${target}needs: $wanted (groups: $*)"

# Prints the tools of $tools that are missing.
missing_tools() {
  for alternatives in $tools; do
    found=""
    for tool in $(echo "$alternatives" | tr '|' ' '); do
      case "$tool" in
        /*) [ -x "$tool" ] && found=1 ;;
        *) command -v "$tool" >/dev/null 2>&1 && found=1 ;;
      esac
    done
    [ -n "$found" ] || printf ' %s' "$(echo "$alternatives" | sed 's/|/ or /g')"
  done
  if [ -n "${want_pefile:-}" ] && command -v python3 >/dev/null 2>&1; then
    python3 -c 'import pefile' 2>/dev/null || printf ' %s' "python3's pefile"
  fi
}
case " $* " in *" test "*) want_pefile=1 ;; esac

# Goes on without installing when the tools are there, and fails otherwise.
without_installing() {
  lacking=$(missing_tools)
  [ -z "$lacking" ] || fail "${target}needs$lacking; $1"
  say "${target}$1; the tools it needs are there, going on"
}

# How to run as root: nothing when this is root, sudo when it asks no
# password, and "none" when neither is there.
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo="sudo -n"
else
  sudo=none
fi

install_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    without_installing "no dpkg here to install packages with"
    return 0
  fi

  missing=""
  for package in $wanted; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing="$missing $package"
  done
  if [ -z "$missing" ]; then
    [ -z "$dry_run" ] || say "${target}would install nothing: all present"
    return 0
  fi
  if [ -n "$dry_run" ]; then
    say "${target}would install:$missing"
    case "$missing" in *:i386*)
      dpkg --print-foreign-architectures | grep -qx i386 ||
        say "${target}would add the i386 architecture first (for$(echo "$missing" | tr ' ' '\n' | grep ':i386$' | sed 's/^/ /' | tr -d '\n'))" ;;
    esac
    return 0
  fi

  if [ "$sudo" = none ]; then
    without_installing "packages missing:$missing (installing them needs root or sudo)"
    return 0
  fi
  say "${target}installs:$missing"
  case "$missing" in *:i386*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      say "adding the i386 architecture for the 32-bit Wine loader (wine32:i386)"
      $sudo dpkg --add-architecture i386
    fi ;;
  esac
  export DEBIAN_FRONTEND=noninteractive
  # A package manager already at work (another install, a daily update) is
  # waited for, ten minutes at most, instead of failing the target at once.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
  # Installed packages stay as they are unless a new one needs a newer version
  # of them; those are named first.
  upgrades=$($sudo apt-get install -s --no-install-recommends --no-upgrade $missing </dev/null |
    sed -n 's/^Inst \([^ ]*\) \[.*/\1/p' | tr '\n' ' ')
  [ -z "$upgrades" ] || say "${target}upgrades as well, since the new packages need it: $upgrades"
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends --no-upgrade $missing </dev/null
}

# The locales that the Wine tests run programs in (scripts/wine-lib.sh),
# generated where glibc lacks them.
wine_locales="zh_CN.UTF-8 ja_JP.UTF-8"
generate_locales() {
  case " $* " in *" wine "*) ;; *) return 0 ;; esac
  for name in $wine_locales; do
    # locale -a spells the charset its own way (zh_CN.utf8).
    locale -a 2>/dev/null | grep -qix "${name%%.*}.utf-\{0,1\}8" && continue
    if [ -n "$dry_run" ]; then
      say "${target}would generate the locale $name"
    elif [ "$sudo" = none ] || ! command -v localedef >/dev/null 2>&1; then
      say "${target}the locale $name is missing and cannot be generated here (needs root and" \
          "the package locales): the Wine tests fail from a path outside ASCII without it;" \
          "as root: localedef -i ${name%%.*} -f UTF-8 $name"
    else
      say "${target}generates the locale $name"
      $sudo localedef -i "${name%%.*}" -f UTF-8 "$name" ||
        fail "cannot generate the locale $name"
    fi
  done
}

install_packages
generate_locales "$@"
