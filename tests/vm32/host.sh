#!/bin/sh
# The i686 build's tests in 32-bit Wine inside a small VM, for machines whose
# kernel cannot run 32-bit programs (no IA-32 emulation):
#
#   tests/vm32/host.sh I686_BUILD RESULTS_DIR
#
# The guest is Debian's own amd64 kernel, which runs 32-bit programs, with
# 32-bit Wine, booted under QEMU without KVM. Its disk and a ready Wine prefix
# are built once (as root) and kept in $QUORVEX_VM_CACHE, default
# /var/cache/quorvex-vm32, named by a hash of the scripts that build them;
# later runs reuse them and start every time from the same prefix, since the
# disk is attached as a snapshot. The source tree and the builds are shared
# with the guest read-only over 9p, at the paths they have here, so that the
# build's ctest files work there unchanged; tests/vm32/guest.sh runs the
# tests and writes a line per test into RESULTS_DIR/results.
#
# Exit status 0 when every test passed in the guest, 1 when one failed, 125
# when the VM could not be built or did not finish.
set -u

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
cache=${QUORVEX_VM_CACHE:-/var/cache/quorvex-vm32}
# Bounds for whole VM runs. Measured on 2 shared cores without KVM: making
# the disk 2 to 13 minutes (downloads), making the prefix 2 to 7, a test run
# (20 unit tests, 13 installer runs in four code pages) 39 minutes with five
# other builds on the same cores (load 11 to 14); a quiet machine is several
# times faster.
build_seconds=3600
prepare_seconds=1800
test_seconds=3600

say() { printf 'vm32: %s\n' "$*"; }
die() { printf 'vm32: %s\n' "$*" >&2; exit 125; }

[ $# -eq 2 ] || die "usage: tests/vm32/host.sh I686_BUILD RESULTS_DIR"
[ -f "$1/CTestTestfile.cmake" ] || die "$1 is no configured build (make win32, then build all of it)"
build=$(cd "$1" && pwd)
mkdir -p "$2" || die "cannot make $2"
results=$(cd "$2" && pwd)
native=$(sed -n 's/^QUORVEX_NATIVE_BUILD:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$native" ] || die "$build names no native build (QUORVEX_NATIVE_BUILD); see the Makefile's win32 target"
# The tree and the builds are shared with the guest at their own paths,
# named on the kernel command line, which passes plain paths only; refused
# before the long work, with what to do instead.
plain="only paths of letters, digits and / . _ + - can be shared with the VM"
case "$src" in *[!A-Za-z0-9/._+-]*)
  die "cannot share $src: $plain; clone the tree to such a path and run it there: git clone '$src' /tmp/quorvex && make -C /tmp/quorvex test-win32-vm" ;;
esac
for dir in "$build" "$native"; do
  case "$dir" in *[!A-Za-z0-9/._+-]*)
    die "cannot share $dir: $plain; give the builds such paths: make test-win32-vm BUILD=/tmp/quorvex-build BUILD_WIN32=/tmp/quorvex-build-win32" ;;
  esac
done
for tool in qemu-system-x86_64 qemu-img debootstrap mke2fs flock; do
  command -v $tool >/dev/null || die "$tool is missing (scripts/install-deps.sh vm)"
done

# --- keys ---------------------------------------------------------------
# The disk is what the section below builds it from; the prefix, the disk and
# what the guest makes it with.
section() { sed -n "/$2/,/$3/p" "$1"; }
disk_key=$(section "$here/host.sh" '^# --- the disk' '^# --- a VM run' | sha256sum | cut -c1-16)
prefix_key=$({ echo "$disk_key"; section "$here/guest.sh" '^prepare() {' '^}'; cat "$src/scripts/wine-lib.sh"; } |
             sha256sum | cut -c1-16)
base=$cache/disk-$disk_key
prefix=$cache/prefix-$prefix_key.qcow2

# --- cleanup ------------------------------------------------------------
# Whatever was started or mounted is ended or unmounted on the way out,
# whatever the way.
qemu_pid="" tail_pid="" staging=""
cleanup() {
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null
    sleep 1
    kill -9 "$qemu_pid" 2>/dev/null
    wait "$qemu_pid" 2>/dev/null
  fi
  [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null
  if [ -n "$staging" ]; then
    mountpoint -q "$staging/root/proc" && umount "$staging/root/proc"
    # Never remove anything below a mount that is still there.
    if grep -qF " $staging/" /proc/mounts; then
      printf 'vm32: left %s in place: something is still mounted below it\n' "$staging" >&2
    else
      rm -rf --one-file-system "$staging"
    fi
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# --- the disk: a Debian root with 32-bit Wine, its kernel and initrd -------
release=bookworm
mirror=http://deb.debian.org/debian
build_disk() {
  [ "$(id -u)" -eq 0 ] || die "building the VM's disk needs root, once (debootstrap, chroot); run as root"
  say "building the VM's disk in $base (once; downloads about 300 MB from $mirror)"
  started=$(date +%s)
  staging=$cache/staging.$$
  root=$staging/root
  mkdir -p "$staging" || die "cannot make $staging"
  timeout "$build_seconds" debootstrap --variant=minbase --arch=amd64 "$release" "$root" "$mirror" \
    >"$staging/debootstrap.log" 2>&1 || { tail -n 20 "$staging/debootstrap.log" >&2; die "debootstrap failed"; }
  mount -t proc proc "$root/proc" || die "cannot mount proc in $root"
  in_root() { timeout "$build_seconds" chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"; }
  apt_install() { in_root apt-get install -y -q --no-install-recommends "$@" </dev/null; }
  # A small initrd: only what finds and mounts a virtio disk.
  {
    in_root dpkg --add-architecture i386 &&
    in_root apt-get update -q &&
    apt_install initramfs-tools kmod &&
    printf 'MODULES=list\n' >"$root/etc/initramfs-tools/conf.d/quorvex-vm" &&
    printf '%s\n' virtio_pci virtio_blk ext4 crc32c_generic 9p 9pnet_virtio >>"$root/etc/initramfs-tools/modules" &&
    apt_install linux-image-amd64 &&
    # cmake for ctest; wine32 is the 32-bit loader the tests are about.
    apt_install wine wine32:i386 cmake &&
    in_root apt-get clean
  } >"$staging/chroot.log" 2>&1 || { tail -n 20 "$staging/chroot.log" >&2; die "installing into the guest's root failed"; }
  umount "$root/proc" || die "cannot unmount $root/proc"
  rm -rf "$root/var/lib/apt/lists"/* "$root/var/cache/apt"/*.bin

  # PID 1: the guest script comes from the share, so that changing it needs
  # no new disk.
  cat >"$root/sbin/quorvex-vm-init" <<'EOF'
#!/bin/sh
mountpoint -q /proc || mount -t proc proc /proc
mkdir -p /job && mount -t 9p -o trans=virtio,version=9p2000.L,ro job /job && exec /bin/sh /job/guest.sh
echo "quorvex-vm-init: cannot mount the job share" >/dev/console
echo o >/proc/sysrq-trigger
EOF
  chmod 755 "$root/sbin/quorvex-vm-init"

  cp "$root"/boot/vmlinuz-* "$staging/vmlinuz" && cp "$root"/boot/initrd.img-* "$staging/initrd.img" ||
    die "no kernel or initrd in $root/boot"
  mke2fs -q -t ext4 -L quorvex-vm -d "$root" "$staging/root.img" 3G || die "mke2fs failed"
  rm -rf --one-file-system "$root"
  mv "$staging" "$base" || die "cannot move $staging to $base"
  staging=""
  say "disk ready in $(($(date +%s) - started)) s"
}

# --- a VM run ---------------------------------------------------------------
# run_vm MODE DISK SECONDS [EXTRA QEMU OPTIONS...]: boots the guest, which
# runs guest.sh MODE and writes its exit code into $results/status, and
# waits at most SECONDS for it to power off.
run_vm() {
  mode=$1 disk=$2 seconds=$3
  shift 3
  rm -f "$results/status" "$results/results" "$results/console.log"
  : >"$results/console.log"
  # The source tree and every build outside it, each at its own path.
  shares="" n=0 shared=""
  for dir in "$src" "$build" "$native"; do
    inside=""
    for other in $shared; do case "$dir/" in "$other"/*) inside=1 ;; esac; done
    [ -n "$inside" ] && continue
    shared="$shared $dir"
    set -- "$@" -virtfs "local,path=$dir,mount_tag=s$n,security_model=none,readonly=on"
    shares="$shares${shares:+,}s$n=$dir"
    n=$((n + 1))
  done
  # Not -cpu max: QEMU 7.2's emulation of it oopses every 32-bit process
  # on return from the kernel (SMAP). The instructions that the expander's
  # second build needs are added, and enforced, so that the i686 tests run
  # both of its builds.
  qemu-system-x86_64 \
    -accel tcg,thread=multi -cpu qemu64,+bmi1,+bmi2,+movbe,+popcnt,enforce -smp 2 -m 3072 \
    -display none -monitor none -serial "file:$results/console.log" -no-reboot -nic none \
    -kernel "$base/vmlinuz" -initrd "$base/initrd.img" \
    -append "root=/dev/vda rw init=/sbin/quorvex-vm-init console=ttyS0 panic=1 quiet fsck.mode=skip quorvex.mode=$mode quorvex.build=$build quorvex.shares=$shares" \
    -drive "file=$disk,if=virtio,format=qcow2,cache=unsafe" \
    -virtfs "local,path=$here,mount_tag=job,security_model=none,readonly=on" \
    -virtfs "local,path=$results,mount_tag=out,security_model=none" \
    "$@" </dev/null >"$results/qemu.log" 2>&1 &
  qemu_pid=$!
  # The guest's console, as it comes.
  tail -n +1 -f --pid="$qemu_pid" "$results/console.log" &
  tail_pid=$!
  deadline=$(($(date +%s) + seconds))
  while kill -0 "$qemu_pid" 2>/dev/null; do
    [ "$(date +%s)" -lt "$deadline" ] || die "the VM ($mode) did not finish within $seconds s"
    sleep 1
  done
  wait "$qemu_pid"
  qemu_status=$?
  qemu_pid=""
  wait "$tail_pid" 2>/dev/null
  tail_pid=""
  [ "$qemu_status" -eq 0 ] || { cat "$results/qemu.log" >&2; die "QEMU failed ($qemu_status)"; }
  [ -s "$results/status" ] || die "the guest ($mode) ended without a result; its console: $results/console.log"
}

# Building the cache needs root once (debootstrap, chroot). A user who has
# sudo without a password builds it through sudo and runs the tests as
# themselves; the cache is readable by all.
if [ ! -f "$prefix" ] && [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null ||
    die "the VM's cache in $cache is not built yet; that needs root once (run as root, or with sudo that asks no password)"
  say "building the VM's cache through sudo"
  sudo -n env QUORVEX_VM_CACHE="$cache" QUORVEX_VM_CACHE_ONLY=1 sh "$0" "$build" "$results" ||
    die "building the VM's cache failed"
fi

mkdir -p "$cache" || die "cannot make $cache (run as root once)"
# One builder at a time per cache; test runs need no lock, they write nothing
# there.
if [ ! -f "$prefix" ]; then
  exec 9>"$cache/lock" || die "cannot lock $cache (run as root once)"
  timeout "$build_seconds" flock 9 || die "another run held $cache/lock for $build_seconds s"
  [ -f "$base/root.img" ] || build_disk
  if [ ! -f "$prefix" ]; then
    say "making the ready Wine prefix (once)"
    started=$(date +%s)
    qemu-img create -q -f qcow2 -F raw -b "$base/root.img" "$prefix.new" || die "qemu-img failed"
    run_vm prepare "$prefix.new" "$prepare_seconds"
    [ "$(cat "$results/status")" = 0 ] || die "making the prefix failed; its console: $results/console.log"
    mv "$prefix.new" "$prefix"
    say "prefix ready in $(($(date +%s) - started)) s"
  fi
  # What older scripts built is of no further use.
  for old in "$cache"/disk-* "$cache"/prefix-*; do
    [ "$old" = "$base" ] || [ "$old" = "$prefix" ] || rm -rf --one-file-system "$old"
  done
  exec 9>&-
fi
[ -z "${QUORVEX_VM_CACHE_ONLY:-}" ] || exit 0

# Answers the boxes in the guest; tiny, so made afresh each run.
i686-w64-mingw32-g++ -O2 -static -o "$results/box-answer.exe" "$here/box_answer.cpp" ||
  die "cannot build box-answer (scripts/install-deps.sh win32)"
say "running the tests of $build in the VM"
started=$(date +%s)
mkdir -p "$build/Testing"
run_vm test "$prefix" "$test_seconds" -snapshot
say "VM run took $(($(date +%s) - started)) s; results:"
[ -s "$results/results" ] || die "the guest reported no tests; its console: $results/console.log"
awk '{ printf "vm32:   %-32s %s\n", $1, $2 }' "$results/results"
failed=$(awk '$2 != "PASS"' "$results/results" | wc -l)
status=$(cat "$results/status")
if [ "$failed" -ne 0 ] || [ "$status" != 0 ]; then
  say "FAILED: $failed test(s) failed, guest status $status (console: $results/console.log)"
  exit 1
fi
say "all $(wc -l <"$results/results") tests passed in 32-bit Wine"
