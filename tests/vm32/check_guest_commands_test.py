#!/usr/bin/python3
"""The guest's command check on small trees: each program the guest lacks is
named with its file and line wherever the shell would run it, and nothing
else is (words that only look like commands, scripts named in comments)."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_guest_commands  # noqa: E402

PROGRAMS = {"awk", "cat", "dirname", "grep", "sed", "sh", "timeout", "tr", "env"}

ENTRY = """\
#!/bin/sh
# helper.sh is sourced below; unused.sh is only named here.
. "$(dirname "$0")/helper.sh"
say() { printf '%s\\n' "$*"; }
case "$1" in
  python3 | xdotool) say "patterns, not commands" ;;
  *) n=$((n + 1)); for word in python3 xdotool; do say "$word"; done ;;
esac
cat <<'EOF2'
python3 in a here-document is data
EOF2
"$WINE" box.exe >/dev/null 2>&1 || say 'python3 -c quoted'
LC_ALL=C awk '{ print }' file | tr a b
"""

# (what the tree holds besides ENTRY and unused.sh, the faults named)
CASES = [
    ("a clean tree", {"helper.sh": "helper() { grep -q x file; }\n"}, []),
    ("a program in a substitution inside quotes",
     {"helper.sh": 'text="$(cat file | python3 -c pass)"\n'},
     ["helper.sh:1: calls python3"]),
    ("a program behind a wrapper and an assignment",
     {"helper.sh": "\nif true; then\n  X=1 timeout 60 env A=b xdotool key y\nfi\n"},
     ["helper.sh:3: calls xdotool"]),
    ("a program by its path",
     {"helper.sh": "/usr/bin/python3 x.py\n/opt/own/tool\n"},
     ["helper.sh:1: calls python3"]),
    ("a program after a pipe and in backquotes",
     {"helper.sh": "cat file | iconv -f GBK\nv=`xprop -root`\n"},
     ["helper.sh:1: calls iconv", "helper.sh:2: calls xprop"]),
]


class GuestCommands(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tree:
                files = dict(files, **{"entry.sh": ENTRY, "unused.sh": "python3\n"})
                for path, text in files.items():
                    with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                        f.write(text)
                faults = check_guest_commands.check(
                    tree, [os.path.join(tree, "entry.sh")], PROGRAMS)
                self.assertEqual([f.split(", which")[0] for f in faults], expected)


if __name__ == "__main__":
    unittest.main()
