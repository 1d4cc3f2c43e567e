#!/bin/sh
# Installs with apt-get whatever the build and the tests need and this Debian
# machine lacks. Does nothing for packages already present; needs root to
# install (or sudo without a password).
#   scripts/install-deps.sh [base] [win32] [coverage] [vm]
set -eu

base="cmake make g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev liblz4-dev python3-pefile"
# wine64 and the x86_64 compiler: for machines that cannot run 32-bit programs,
# where the Windows tests run as 64-bit programs (doc/win32.md).
win32="g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 xvfb xdotool x11-utils fonts-wqy-microhei imagemagick wine64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64"
# make coverage reads gcov's output with a script.
coverage="python3"
# A small VM that runs the i686 build in 32-bit Wine where the kernel cannot
# (tests/vm32/host.sh): the emulator, qemu-img, and the guest's root builder.
vm="qemu-system-x86 qemu-utils debootstrap e2fsprogs"

wanted=""
for group in "${@:-base}"; do
  case "$group" in
    base) wanted="$wanted $base" ;;
    win32) wanted="$wanted $win32" ;;
    coverage) wanted="$wanted $coverage" ;;
    vm) wanted="$wanted $vm" ;;
    *) echo "install-deps: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=""
for package in $wanted; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; elif command -v sudo >/dev/null; then sudo="sudo -n"; else
  echo "install-deps: missing packages:$missing (run as root to install them)" >&2; exit 1
fi
echo "install-deps: installing$missing"
case "$missing" in *:i386*)
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386 ;;
esac
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends $missing </dev/null
