#!/bin/sh
# Builds the default benchmark corpus in DIR from what a Debian machine has or
# can download: executables, English prose and man pages, Chinese text in
# GBK, an input-method code table, and random bytes. Package data is fetched
# into DIR only; a part that cannot be had is skipped with a notice.
#   bench/make-corpus.sh DIR
set -u

dir=$1
limit=4194304   # bytes per corpus file
mkdir -p "$dir"
cd "$dir" || exit 1
# Absolute from here on: the paths below are used after the cd.
dir=$(pwd)

# Whatever each command prints, up to the limit.
capped() { head -c "$limit"; }

find /usr/bin -maxdepth 1 -type f -size +100k | sort | xargs cat 2>/dev/null | capped >executables.bin
cat /usr/share/common-licenses/* 2>/dev/null | capped >english-licenses.txt
find /usr/share/man/man1 /usr/share/man/man8 -name '*.gz' 2>/dev/null | sort |
  xargs zcat 2>/dev/null | capped >english-manpages.troff
head -c 2097152 /dev/urandom >random.bin

# The Chinese parts come from two Debian packages, unpacked here and not
# installed.
packages=$dir/packages
mkdir -p "$packages"
fetch() {
  ( cd "$packages" && apt-get download "$1" >/dev/null 2>&1 ) &&
    dpkg-deb -x "$packages"/"$1"_*.deb "$packages/root"
}
if fetch manpages-zh; then
  find "$packages/root/usr/share/man/zh_CN" -name '*.gz' | sort | xargs zcat 2>/dev/null |
    iconv -c -f UTF-8 -t GBK | capped >chinese-manpages-gbk.txt
else
  echo "make-corpus: manpages-zh unavailable, no Chinese text" >&2
fi
if fetch fcitx-table-wubi; then
  cp "$packages/root/usr/share/fcitx/table/wbx.mb" code-table-wubi.mb
else
  echo "make-corpus: fcitx-table-wubi unavailable, no code table" >&2
fi
rm -rf "$packages"
# Empty parts (nothing found) would only skew the medians.
find . -maxdepth 1 -type f -empty -delete
touch .complete
