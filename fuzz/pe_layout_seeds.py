#!/usr/bin/env python3
"""Writes the hand-made seeds of the pe_layout fuzz target: descriptions in
the format that fuzz/pe_description.h reads (its header comment), one file
each, named for what they lay out.

    fuzz/pe_layout_seeds.py DIR [NAME...]

Without names it writes every seed.
"""
import struct
import sys
from pathlib import Path

# Indices into Alignments.
A200, A1000, A80000000, A0, A1, A300 = 0, 1, 11, 9, 10, 12
# Flags.
PE64, CONSOLE, MANIFEST, CERT, DEBUG, OTHERS, SYMBOLS, STUB = 1, 2, 4, 8, 16, 32, 64, 128
# Section names and kinds.
TEXT, DATA, RDATA, RSRC, RELOC, DEBUGSEC, BSS = 0, 1, 2, 3, 4, 5, 6
DISCARDABLE, TREE, CODE, RAW_AT, ADDRESS_AT = 8, 16, 32, 64, 128


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def header(flags, fa=A200, sa=A1000, machine=0, headers=0, directories=16, manifest=0,
           certificate=None):
    out = u8(flags) + u8(machine) + u8(fa) + u8(sa) + u8(headers) + u8(directories)
    if flags & MANIFEST:
        out += u8(manifest)
    if flags & CERT:
        mode, offset, size = certificate
        out += u8(mode)
        if mode == 1:
            out += u32(offset) + u16(size)
        if mode == 2:
            out += u32(offset)
    return out


def section(name, kind=0, size=0x100, shape=0, raw_at=None, address=None, extra=0):
    kind |= name
    if raw_at is not None:
        kind |= RAW_AT
    if address is not None:
        kind |= ADDRESS_AT
    out = u8(kind)
    if raw_at is not None:
        out += u32(raw_at)
    if address is not None:
        out += u32(address)
    out += u16(size) + u8(shape)
    if shape & 3 == 1:
        out += u16(extra)
    return out


def sections(*items):
    return u8(len(items)) + b"".join(items)


def number(n):
    table = [10, 24, 3, 14, 16, 6, 1, 0]
    return u8(0) + u8(table.index(n)) if n in table else u8(1) + u16(n)


def text(s):
    return {"TFORM1": u8(2), "tform1": u8(3)}.get(s) or u8(4) + u8(len(s)) + s.encode("latin-1")


def long_text(length):
    return u8(5) + u16(length)


SAME_TEXT = u8(6)


def new_data(size, language=None):
    return (u8(0x80) + u16(language) if language is not None else u8(0)) + u16(size)


def big_data(size):
    return u8(4) + u32(size)


def data_at(offset, size):
    """An entry for the bytes at `offset` from the resource section's start."""
    return u8(3) + u16(offset) + u16(size)


SHARED_ENTRY = u8(1)
SAME_BYTES = u8(2)


def languages(*entries):
    count = len(entries)
    head = u8(count) if count < 255 else u8(255) + u16(count)
    return head + b"".join(entries)


def name(id_, langs):
    return id_ + langs


def type_(id_, *names):
    return id_ + u8(len(names)) + b"".join(names)


TREE_AFTER_OWN_BYTES, KEEP_SIGNATURE = 4, 8


def tree(*types, directory=0):
    return u8(directory) + u8(len(types)) + b"".join(types)


def patches(*items):
    """Bytes written over the laid-out file: (offset, value) pairs."""
    return u8(len(items)) + b"".join(u32(offset) + u8(value) for offset, value in items)


def tform1(size=0x180):
    return type_(number(10), name(text("TFORM1"), languages(new_data(size))))


def icons():
    return [type_(number(3), name(number(1), languages(new_data(0x128)))),
            type_(number(14), name(number(1), languages(new_data(0x14))))]


def mingw_sections(tail=RELOC):
    return sections(section(TEXT, CODE, 0x400), section(DATA, 0, 0x40),
                    section(RDATA, 0, 0x180), section(RSRC, TREE, 0),
                    section(tail, DISCARDABLE, 0x60))


def padded(description, size):
    return description + bytes(max(0, size - len(description)))


SEEDS = {
    # Healthy layouts.
    "healthy-mingw-installer":
        header(MANIFEST | OTHERS | DEBUG, manifest=0) + mingw_sections() +
        tree(tform1(), *icons()),
    "healthy-mingw-symbols":
        header(MANIFEST | OTHERS | SYMBOLS | STUB, manifest=1) + mingw_sections() +
        tree(tform1(0x900), *icons()),
    "healthy-pe64-named":
        header(PE64 | CONSOLE | MANIFEST, manifest=2) +
        sections(section(TEXT, CODE, 0x800), section(RDATA, 0, 0x200),
                 section(BSS, 0, 0x400, shape=8), section(RSRC, TREE, 0, shape=4)) +
        tree(type_(text("TEXT"), name(text("README"), languages(new_data(0x33), new_data(0x21, 0x804)))),
             type_(number(10), name(text("tform1"), languages(new_data(0x40))),
                   name(text("OTHER"), languages(new_data(0x10))))),
    "healthy-signed":
        header(MANIFEST | CERT, manifest=0, certificate=(0, 0, 0)) + mingw_sections() +
        tree(tform1()),
    "healthy-small-alignment":
        header(0, fa=A200, sa=A200) +
        sections(section(TEXT, CODE, 0x100), section(RSRC, TREE, 0x20)) + tree(tform1(0x10)),
    "healthy-unterminated-manifest":
        header(MANIFEST, manifest=4) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
        tree(tform1()),
    # The resource section's bytes start at offset 0, over the headers.
    "fault-resources-over-headers":
        header(OTHERS) + sections(section(TEXT, CODE), section(RSRC, TREE, 0, raw_at=0)) +
        tree(tform1()),
    # 4,097 language entries share one 1 MiB data entry: the rebuilt
    # section's 32-bit size wraps.
    "fault-shared-data-wraps":
        padded(header(0) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
               tree(tform1(0x20),
                    type_(number(3), name(number(1), languages(
                        big_data(1 << 20), *[SHARED_ENTRY] * 4096)))),
               17500),
    # The same with a data entry each, all for the same bytes.
    "fault-shared-data-wraps-own-entries":
        padded(header(0) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
               tree(tform1(0x20),
                    type_(number(3), name(number(1), languages(
                        big_data(1 << 20), *[SAME_BYTES] * 4096)))),
               18500),
    # One name of 65,535 units over 6,000 language entries.
    "fault-long-name-shared":
        padded(header(0) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
               tree(tform1(0x20),
                    type_(number(3), name(long_text(65535), languages(
                        new_data(0x10), *[SHARED_ENTRY] * 5999)))),
               6200),
    # The same with data of their own.
    "fault-long-name-own-data":
        padded(header(0) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
               tree(tform1(0x20),
                    type_(number(3), name(long_text(65535), languages(
                        *[u8(6) + u8(2)] * 6000)))),
               12000),
    # FileAlignment 0x80000000.
    "fault-file-alignment-2gib":
        header(0, fa=A80000000) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
        tree(tform1()),
    # TFORM1 in two languages: which one to replace is ambiguous.
    "fault-tform1-two-languages":
        header(0) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
        tree(type_(number(10), name(text("TFORM1"), languages(new_data(0x40), new_data(0x50, 0x804))))),
    # A resource whose data is the tree's own bytes: a long name's code units
    # (at 176 from the root, 4,000 bytes), so that the copy, which writes
    # the name and the data apart, would outgrow the file.
    "fault-data-over-the-tree":
        header(0) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
        tree(tform1(0x20), type_(number(3), name(long_text(2000), languages(data_at(176, 4000))))),
    # Layouts the stamp refuses, and files broken after they are laid out.
    "refused-tree-after-own-bytes":
        header(0) + sections(section(TEXT, CODE), section(RSRC, TREE, 0x40)) +
        tree(tform1(), directory=TREE_AFTER_OWN_BYTES),
    "refused-signature-kept":
        header(CERT, certificate=(0, 0, 0)) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
        tree(tform1(), directory=KEEP_SIGNATURE),
    "refused-certificate-before-other-bytes":
        header(CERT, certificate=(3, 0, 0)) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) +
        tree(tform1()),
    # The optional header's magic (0x40 + 24) made 0x10C.
    "refused-patched-magic":
        header(0) + sections(section(TEXT, CODE), section(RSRC, TREE, 0)) + tree(tform1()) +
        patches((0x58, 0x0C)),
    # A certificate table from inside the headers to the end of the file.
    "fault-certificate-in-headers":
        header(CERT, certificate=(2, 0x100, 0)) +
        sections(section(TEXT, CODE), section(DATA), section(RSRC, TREE, 0),
                 section(RELOC, DISCARDABLE, 0x40)) + tree(tform1()),
}


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for seed in sys.argv[2:] or SEEDS:
        (out / seed).write_bytes(SEEDS[seed])
    return 0


if __name__ == "__main__":
    sys.exit(main())
