#!/usr/bin/python3
"""Writes a copy of an installer whose manifest asks for the UTF-8 code page
(activeCodePage, as "Use Unicode UTF-8 for worldwide language support" does
for every program), so that the tests can run it with ANSI code page 65001.

Usage: utf8_code_page.py INSTALLER COPY

The manifest is rewritten in place, to the same length: its comments go and
the setting takes their room, so that no offset or size in the executable
changes. Nothing else changes (the header's checksum, which Windows does not
check for a program, is left as it was).
"""

import re
import sys

SETTING = (b'<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>'
           b'<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">'
           b'UTF-8</activeCodePage></windowsSettings></application>')


def main(argv):
    if len(argv) != 3:
        print("usage: utf8_code_page.py INSTALLER COPY", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        image = f.read()
    start = image.find(b"<?xml")
    end = image.find(b"</assembly>", start)
    if start < 0 or end < 0 or image.find(b"<?xml", end) >= 0:
        print(f"{argv[1]}: not one manifest", file=sys.stderr)
        return 1
    end += len(b"</assembly>")
    manifest = image[start:end]
    rewritten = re.sub(rb"[ \t\r\n]*<!--.*?-->", b"", manifest, flags=re.S)
    rewritten = rewritten.replace(b"</assembly>", SETTING + b"</assembly>")
    if len(rewritten) > len(manifest):
        print(f"{argv[1]}: no room in the manifest for the setting", file=sys.stderr)
        return 1
    rewritten += b" " * (len(manifest) - len(rewritten))
    with open(argv[2], "wb") as f:
        f.write(image[:start] + rewritten + image[end:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
