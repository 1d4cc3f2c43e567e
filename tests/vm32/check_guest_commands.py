#!/usr/bin/python3
"""Every program that a script run inside the VM calls must be one that the
guest's image installs.

The guest is a minimal Debian root with Wine and CMake and nothing else (no
python3, no xdotool): a test script that calls such a program fails there
and nowhere else, so that only a VM run would show it. This check finds it
on any machine. It reads tests/vm32/guest.sh and every script that a
script it reads sources or runs by name (`. FILE`, `sh FILE`), takes the
program named at each command position, and compares with
tests/vm32/guest-programs, the list of programs the image holds. host.sh
holds that list to the image itself each time it boots the VM, so the list
cannot claim more than the guest has.

Usage: check_guest_commands.py SOURCE_DIR [SCRIPT...]
With scripts named, those are read instead of guest.sh (for the tests).
Prints "FILE:LINE: calls PROGRAM, which the guest's image does not install"
for each, and exits 1 when there is any.
"""

import os
import re
import sys

# The shell's own commands (dash), and the words that begin or end a
# compound command rather than name a program.
BUILTINS = set("""
. : [ alias bg break cd command continue echo eval exec exit export false fc
fg getopts hash jobs kill local printf pwd read readonly return set shift test
times trap true type ulimit umask unalias unset wait
""".split())
KEYWORDS = set("if then else elif fi do done while until case esac for in ! { }".split())
# Programs that run the command that follows their own options and values.
WRAPPERS = {"timeout": 1, "exec": 0, "command": 0, "nice": 0, "nohup": 0, "env": 0, "chroot": 1}
SYSTEM_DIRECTORIES = {"/bin", "/sbin", "/usr/bin", "/usr/sbin"}
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
ASSIGNMENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*=")
OPERATORS = ["&&", "||", ";;", "<<", ">>", ">&", "<&", ";", "&", "|", "(", ")", "<", ">"]
SEPARATORS = {"&&", "||", ";", "&", "|", "(", ")", "\n", ";;"}


class Word:
    """A word of the script: its text with the quotes taken off, whether it
    was written out plainly (no quotes, no expansion), and its line."""

    def __init__(self, text, plain, line):
        self.text, self.plain, self.line = text, plain, line


def matching(text, i, opening, closing):
    """The index just past the `closing` that matches the `opening` at i,
    quotes inside respected."""
    depth = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == "'" and opening != "{":
            i = text.find("'", i + 1) + 1 or len(text)
            continue
        if c == '"':
            i = skip_double_quoted(text, i + 1)
            continue
        if c == opening:
            depth += 1
        elif c == closing:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def skip_double_quoted(text, i):
    while i < len(text) and text[i] != '"':
        if text[i] == "\\":
            i += 1
        elif text.startswith("$(", i):
            i = matching(text, i + 1, "(", ")") - 1
        i += 1
    return i + 1


class Script:
    """Splits a script into words and operators; the commands inside
    substitutions ($(...), `...`) are read as scripts of their own."""

    def __init__(self, text, first_line=1):
        self.text, self.line = text, first_line
        self.tokens = []
        self.inner = []  # (text, line) of every command substitution
        self.tokenize()

    def substitution(self, start, end, line):
        self.inner.append((self.text[start:end], line))

    def tokenize(self):
        text, i, line = self.text, 0, self.line
        heredocs = []
        while i < len(text):
            c = text[i]
            if c == "\n":
                self.tokens.append(("\n", line))
                line += 1
                i += 1
                # A here-document's body is data, up to its delimiter line.
                for delimiter in heredocs:
                    while i < len(text):
                        end = text.find("\n", i)
                        end = len(text) if end < 0 else end
                        body_line = text[i:end]
                        i, line = end + 1, line + 1
                        if body_line.strip() == delimiter:
                            break
                heredocs = []
            elif c in " \t":
                i += 1
            elif c == "\\" and text.startswith("\\\n", i):
                i, line = i + 2, line + 1
            elif c == "#":
                end = text.find("\n", i)
                i = len(text) if end < 0 else end
            elif any(text.startswith(op, i) for op in OPERATORS):
                op = next(op for op in OPERATORS if text.startswith(op, i))
                self.tokens.append((op, line))
                i += len(op)
                if op == "<<":
                    if text.startswith("-", i):
                        i += 1
                    word, i, line = self.word(i, line)
                    heredocs.append(word.text)
                    self.tokens.append((word, word.line))
            else:
                word, i, line = self.word(i, line)
                self.tokens.append((word, word.line))

    def word(self, i, line):
        text, start_line = self.text, line
        out, plain = [], True
        while i < len(text) and text[i] not in " \t\n;&|()<>":
            c = text[i]
            if c == "\\":
                out.append(text[i + 1:i + 2])
                plain = False
                i += 2
            elif c == "'":
                end = text.find("'", i + 1)
                end = len(text) if end < 0 else end
                out.append(text[i + 1:end])
                line += text.count("\n", i, end)
                plain, i = False, end + 1
            elif c == '"':
                end = skip_double_quoted(text, i + 1)
                self.substitutions_in(i + 1, end - 1, line)
                out.append(text[i + 1:end - 1])
                line += text.count("\n", i, end)
                plain, i = False, end
            elif text.startswith("$((", i):
                end = matching(text, i + 1, "(", ")")
                out.append("0")
                plain, i = False, end
            elif text.startswith("$(", i):
                end = matching(text, i + 1, "(", ")")
                self.substitution(i + 2, end - 1, line)
                line += text.count("\n", i, end)
                out.append(text[i:end])
                plain, i = False, end
            elif text.startswith("${", i):
                end = matching(text, i + 1, "{", "}")
                out.append(text[i:end])
                plain, i = False, end
            elif c == "`":
                end = text.find("`", i + 1)
                end = len(text) if end < 0 else end
                self.substitution(i + 1, end, line)
                plain, i = False, end + 1
            else:
                if c == "$":
                    plain = False
                out.append(c)
                i += 1
        return Word("".join(out), plain, start_line), i, line

    def substitutions_in(self, start, end, line):
        i = start
        while i < end:
            if self.text[i] == "\\":
                i += 2
            elif self.text.startswith("$((", i):
                i = matching(self.text, i + 1, "(", ")")
            elif self.text.startswith("$(", i):
                close = matching(self.text, i + 1, "(", ")")
                self.substitution(i + 2, close - 1, line + self.text.count("\n", start, i))
                i = close
            else:
                i += 1


def commands(text, first_line=1):
    """(line, Word) for each word at a command position, the names of the
    functions the script defines, and the names of the scripts its words
    name (comments aside), which it may source or run."""
    script = Script(text, first_line)
    found, functions = [], set()
    scripts = {m.group(1) for token, _ in script.tokens if isinstance(token, Word)
               for m in [re.search(r"([\w-]+\.sh)$", token.text)] if m}
    tokens = script.tokens
    at_start, case_patterns, skip_to_do = True, [], False
    i = 0
    while i < len(tokens):
        token, line = tokens[i]
        if isinstance(token, str):
            if token == ";;" and case_patterns:
                case_patterns[-1] = True
            elif token == ")" and case_patterns and case_patterns[-1]:
                case_patterns[-1] = False
            at_start = token in SEPARATORS or at_start
            i += 1
            continue
        word = token.text if token.plain else None
        if case_patterns and case_patterns[-1]:
            if word == "esac":
                case_patterns.pop()
            i += 1
            continue
        if skip_to_do:
            skip_to_do = word != "do"
            at_start = not skip_to_do
            i += 1
            continue
        if not at_start:
            i += 1
            continue
        if word in KEYWORDS:
            if word == "case":
                # The subject and "in", then patterns.
                i += 3
                case_patterns.append(True)
                continue
            if word == "esac" and case_patterns:
                case_patterns.pop()
            if word == "for":
                skip_to_do = True
            i += 1
            continue
        # name() { ... }: a function, not a program.
        if (word and NAME.match(word) and i + 2 < len(tokens)
                and tokens[i + 1][0] == "(" and tokens[i + 2][0] == ")"):
            functions.add(word)
            i += 3
            continue
        # Assignments and redirections before the command's name.
        if ASSIGNMENT.match(token.text):
            i += 1
            continue
        if isinstance(token, Word) and re.fullmatch(r"\d+", token.text) and i + 1 < len(tokens) \
                and tokens[i + 1][0] in ("<", ">", ">>", ">&", "<&"):
            i += 1
            continue
        found.append((line, token))
        at_start = False
        i += 1
        # A wrapper's command follows its options (and a value, for timeout).
        name = token.text if token.plain else None
        if name in WRAPPERS:
            values = WRAPPERS[name]
            while i < len(tokens) and isinstance(tokens[i][0], Word):
                arg = tokens[i][0]
                if arg.text.startswith("-") or (name == "env" and ASSIGNMENT.match(arg.text)):
                    i += 1
                elif values:
                    values -= 1
                    i += 1
                else:
                    break
            at_start = True
    # Redirection targets were taken for words above only when they stood
    # first; drop those that follow a redirection operator.
    redirected = {id(tokens[k + 1][0]) for k in range(len(tokens) - 1)
                  if tokens[k][0] in ("<", ">", ">>", ">&", "<&", "<<")}
    found = [(line, w) for line, w in found if id(w) not in redirected]
    for inner, line in script.inner:
        more, more_functions, more_scripts = commands(inner, line)
        found += more
        functions |= more_functions
        scripts |= more_scripts
    return found, functions, scripts


def check(source_dir, scripts, programs):
    """The faults, as lines to print."""
    tree = {}
    for root, dirs, files in os.walk(source_dir):
        dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
        for name in files:
            tree.setdefault(name, os.path.join(root, name))
    calls, functions, seen, pending = [], set(), set(), list(scripts)
    while pending:
        path = pending.pop()
        if path in seen:
            continue
        seen.add(path)
        with open(path, encoding="utf-8") as f:
            found, defined, named = commands(f.read())
        calls += [(path, line, word) for line, word in found]
        functions |= defined
        pending += [tree[name] for name in named if name in tree]
    faults = []
    for path, line, word in calls:
        # A program named by a variable or by a path of the script's own
        # ($WINE, "$installer") is not one the image must hold; one in the
        # system's program directories is.
        if not word.plain:
            continue
        directory, _, name = word.text.rpartition("/")
        if directory and directory not in SYSTEM_DIRECTORIES:
            continue
        if name in BUILTINS or name in KEYWORDS or name in functions or name in programs:
            continue
        faults.append(f"{os.path.relpath(path, source_dir)}:{line}: calls {name}, "
                      "which the guest's image does not install")
    return faults


def read_programs(path):
    with open(path, encoding="utf-8") as f:
        return {line.split("#")[0].strip() for line in f} - {""}


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split("\n\n")[-2], file=sys.stderr)
        return 2
    source_dir = os.path.abspath(argv[1])
    here = os.path.join(source_dir, "tests", "vm32")
    scripts = [os.path.abspath(s) for s in argv[2:]] or [os.path.join(here, "guest.sh")]
    faults = check(source_dir, scripts, read_programs(os.path.join(here, "guest-programs")))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
