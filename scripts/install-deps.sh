#!/bin/sh
# Installs with apt-get whatever the build and the tests need and this Debian
# machine lacks. Does nothing for packages already present; needs root to
# install (or sudo without a password).
#   scripts/install-deps.sh GROUP...
# Each group is what one kind of work needs:
#   build     make build, make run, make install: the compiler, CMake and
#             GoogleTest (the build makes the tests too)
#   test      make test beyond build: pefile, the independent PE reader that
#             the executable tests check against
#   sanitize  make test-sanitize: clang and its sanitizer run times
#   fuzz      make fuzz: clang and libFuzzer
#   bench     make bench: LZ4, the peer the codec is measured against
#   coverage  make coverage: gcov's reader
#   win32     make win32 and make test-win32: MinGW-w64, Wine, a virtual
#             display and what reads it
#   vm        make test-win32-vm: QEMU and the guest's root builder
set -eu

build="cmake make g++ googletest libgtest-dev"
test="python3-pefile"
sanitize="clang libclang-rt-14-dev"
fuzz="clang libclang-rt-14-dev"
bench="liblz4-dev"
coverage="python3"
# wine64 and the x86_64 compiler: for machines that cannot run 32-bit programs,
# where the Windows tests run as 64-bit programs (doc/win32.md).
win32="g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 xvfb xdotool x11-utils fonts-wqy-microhei imagemagick wine64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64"
vm="qemu-system-x86 qemu-utils debootstrap e2fsprogs"

[ $# -ge 1 ] || { echo "usage: install-deps.sh GROUP... (see the script's head)" >&2; exit 2; }
wanted=""
for group in "$@"; do
  case "$group" in
    build) wanted="$wanted $build" ;;
    test) wanted="$wanted $test" ;;
    sanitize) wanted="$wanted $sanitize" ;;
    fuzz) wanted="$wanted $fuzz" ;;
    bench) wanted="$wanted $bench" ;;
    coverage) wanted="$wanted $coverage" ;;
    win32) wanted="$wanted $win32" ;;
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
