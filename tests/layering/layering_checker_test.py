#!/usr/bin/python3
"""The layering check against a tiny tree of three libraries and their tests:
the tree as written passes, and each fault planted in it is named with its
file, its line and the arrow that is missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_layering  # noqa: E402

TABLE = """\
# Layers

| library | folder | includes and links |
|---|---|---|
| `base` | `base/` | nothing of this project |
| `middle` | `middle/`, `app/` | `base` |
| `top` | `top/`, `app/top_main.cpp` | `middle`, `base` |
| the tests\\* | `tests/` | `top`, `middle`, `base` |

Prose after the table, with | a bar | that is no row.
"""

TREE = {
    "doc/architecture.md": TABLE,
    "CMakeLists.txt": "add_subdirectory(base)\n# target_link_libraries(base PUBLIC top)\n",
    "base/CMakeLists.txt": "quorvex_library(base)\n",
    "base/base.h": "#pragma once\n#include <cstdint>\n",
    "base/base.cpp": '#include "base/base.h"\n#include "generated_version.h"\n',
    "middle/CMakeLists.txt": "quorvex_library(middle base)\n",
    "middle/middle.h": '#pragma once\n#include "base/base.h"\n',
    "middle/middle.cpp": '#include "middle/middle.h"\n#include "middle/detail/inner.h"\n',
    "middle/detail/inner.h": '#pragma once\n#include "detail/../middle.h"\n',
    "top/CMakeLists.txt": ("add_library(top STATIC top.cpp)\n"
                           "target_link_libraries(top PUBLIC middle)\n"
                           "if(WIN32)\n  target_link_libraries(top PUBLIC base shell32 ${EXTRA})\n"
                           "endif()\n"),
    "top/top.cpp": '#include <middle/middle.h>\n#include "base/base.h"\n',
    "app/form.cpp": '#include "middle/detail/inner.h"\n',
    "app/top_main.cpp": '#include "top/top.cpp"\n#include "app/form.cpp"\n',
    "tests/top_test.cpp": '#include "middle/detail/inner.h"\n#include "top/top.cpp"\n',
    "README.md": ("# Tree\n\n## Layout\n\n| folder | what |\n|---|---|\n| `base/` | b |\n"
                  "| `middle/` | m |\n| `app/` | a |\n| `top/` | t |\n| `tests/` | t |\n"
                  "| `doc/` | d |\n\n## Next\n\n| `other/` | not the layout |\n"),
    # A build tree holds generated files that answer to no row.
    "build/CMakeCache.txt": "",
    "build/generated.cpp": '#include "top/top.cpp"\n',
}

ARROW = "but the table in doc/architecture.md has no arrow"

# (what is planted, files written over the tree, the faults it must name)
CASES = [
    ("an include up the layers",
     {"base/base.cpp": '#include "base/base.h"\n#include "middle/middle.h"\n'},
     [f"base/base.cpp:2: includes middle/middle.h of middle, {ARROW} base -> middle"]),
    ("an include up the layers in angle brackets",
     {"base/base.h": "#pragma once\n  #  include <top/top.cpp>\n"},
     [f"base/base.h:2: includes top/top.cpp of top, {ARROW} base -> top"]),
    ("an include up the layers relative to the file",
     {"middle/middle.cpp": '#include "../top/top.cpp"\n'},
     [f"middle/middle.cpp:1: includes top/top.cpp of top, {ARROW} middle -> top"]),
    ("an include from a file a pattern gives to its row",
     {"app/top_main.cpp": '#include "tests/top_test.cpp"\n'},
     [f"app/top_main.cpp:1: includes tests/top_test.cpp of the tests, {ARROW} top -> the tests"]),
    ("an include from a file beside the one a pattern gives to a higher row",
     {"app/form.cpp": '#include "app/top_main.cpp"\n'},
     [f"app/form.cpp:1: includes app/top_main.cpp of top, {ARROW} middle -> top"]),
    ("another library's internal header",
     {"top/top.cpp": '#include "middle/detail/inner.h"\n'},
     ["top/top.cpp:1: includes middle/detail/inner.h, internal to middle; only middle itself "
      "and the rows marked * in doc/architecture.md may include it"]),
    ("a source no row holds",
     {"stray/stray.cpp": "int stray;\n"},
     ["stray/stray.cpp: no row of the table in doc/architecture.md holds this file"]),
    ("a link the table does not allow",
     {"middle/CMakeLists.txt": "quorvex_library(middle base top)\n"},
     [f"middle/CMakeLists.txt:1: middle links top, {ARROW} middle -> top"]),
    ("a link the table names missing",
     {"top/CMakeLists.txt": "add_library(top STATIC top.cpp)\n"
                            "target_link_libraries(top PUBLIC middle)\n"},
     ["top/CMakeLists.txt:1: top does not link base, which its row in doc/architecture.md names"]),
    ("an arrow in the table that runs back up",
     {"doc/architecture.md": TABLE.replace("| `base/` | nothing of this project |",
                                           "| `base/` | `top` |")},
     ["doc/architecture.md:5: the arrow base -> top runs to a row below it, back up the layers",
      "base/CMakeLists.txt:1: base does not link top, which its row in doc/architecture.md names"]),
    ("an arrow to a row that does not exist",
     {"doc/architecture.md": TABLE.replace("| `middle`, `base` |", "| `middle`, `base`, `lower` |")},
     ["doc/architecture.md:7: top names lower, which is no row of the table",
      "top/CMakeLists.txt:1: top does not link lower, which its row in doc/architecture.md names"]),
    ("a folder in the table that is gone",
     {"doc/architecture.md": TABLE.replace("`top/`, `app/top_main.cpp`",
                                           "`top/`, `app/top_main.cpp`, `gone/`")},
     ["doc/architecture.md:7: top names gone/, which holds no file of the project"]),
    ("a row without the star reaching an internal header",
     {"doc/architecture.md": TABLE.replace("the tests\\*", "the tests")},
     ["tests/top_test.cpp:1: includes middle/detail/inner.h, internal to middle; only middle "
      "itself and the rows marked * in doc/architecture.md may include it"]),
    ("no table at all",
     {"doc/architecture.md": "# Layers\n\nNone yet.\n"},
     ["doc/architecture.md: holds no table with the columns library, folder and includes"]),
    ("the README's layout table out of step with the table",
     {"README.md": "## Layout\n\n| `base/` | b |\n| `middle/` | m |\n| `app/` | a |\n"
                   "| `top/` | t |\n| `gone/` | g |\n"},
     ["README.md: its Layout table lacks tests/, a folder of doc/architecture.md",
      "README.md: its Layout table names gone/, which doc/architecture.md does not hold"]),
]


class LayeringCheck(unittest.TestCase):
    def tree(self, changes):
        """A fresh copy of the tree with the changes written over it."""
        root = tempfile.mkdtemp(prefix="layering-")
        self.addCleanup(shutil.rmtree, root)
        for path, text in {**TREE, **changes}.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return root

    def test_the_tree_as_written_passes(self):
        self.assertEqual(check_layering.check(self.tree({})), [])

    def test_each_planted_fault_is_named(self):
        for what, changes, faults in CASES:
            with self.subTest(what):
                self.assertEqual(check_layering.check(self.tree(changes)), faults)

    def test_the_command_prints_the_faults_and_fails(self):
        for changes, status, output in (({}, 0, ""), (CASES[0][1], 1, CASES[0][2][0] + "\n")):
            with self.subTest(status=status):
                run = subprocess.run(
                    [sys.executable, os.path.join(HERE, "check_layering.py"), self.tree(changes)],
                    capture_output=True, text=True)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (status, output, ""))


if __name__ == "__main__":
    unittest.main()
