#!/usr/bin/python3
"""Prints one of the installer's box texts, in UTF-8, as box_texts.h beside
this script holds it, so that the shell tests compare with the same texts as
the C++ ones instead of spelling them again.

Usage: box_text.py NAME   (NAME as in box_texts.h: QuestionCaption, ...)
Prints the text without a newline; exits 2 when NAME is no box text there.
"""

import os
import re
import sys

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "box_texts.h")
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def literal_bytes(body):
    """The bytes of a C string literal's body; a hex escape takes every hex
    digit that follows, as in C."""
    out = bytearray()
    i = 0
    while i < len(body):
        if body[i] != "\\":
            out += body[i].encode("ascii")
            i += 1
            continue
        escape = body[i + 1]
        if escape == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
            out.append(int(digits, 16))
            i += 2 + len(digits)
        else:
            out += {"\\": b"\\", '"': b'"', "n": b"\n"}[escape]
            i += 2
    return bytes(out)


def box_text(name):
    with open(HEADER, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"\bBoxText\s+" + re.escape(name) + r"\s*\{(.*?)\};", text, re.S)
    if not match:
        return None
    # Two fields, code page 936 and UTF-8, each one literal or adjacent ones.
    fields = [b""]
    for token in re.finditer(r'"((?:[^"\\]|\\.)*)"|(,)|(\S)', match.group(1)):
        if token.group(2):
            fields.append(b"")
        elif token.group(3):
            return None
        else:
            fields[-1] += literal_bytes(token.group(1))
    return fields[1] if len(fields) == 2 else None


def main(argv):
    text = box_text(argv[1]) if len(argv) == 2 else None
    if text is None:
        print("usage: box_text.py NAME, a box text of " + HEADER, file=sys.stderr)
        return 2
    sys.stdout.buffer.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
