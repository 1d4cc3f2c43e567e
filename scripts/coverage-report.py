#!/usr/bin/env python3
"""Line and branch coverage per source folder of a `--coverage` build.

    scripts/coverage-report.py BUILD_DIR [--uncovered FOLDER...]

Reads every .gcda under BUILD_DIR with gcov's JSON output (gcc 9 or later)
and counts the files of the source tree only: not the tests, the fuzz
targets, the generated sources in the build folder or the system headers.
A header compiled into several objects counts once, a line as covered when
any object ran it. A branch counts as taken when it was taken at least once;
the edges that only an exception takes are left out, as every call that may
throw has one and they say little about the code's own decisions.

--uncovered lists, for the files of the folders named, the lines that no
test ran and the lines with a branch never taken.
"""

import argparse
import collections
import json
import os
import subprocess
import sys

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEFT_OUT = ("tests", "fuzz", "bench")


class Line:
    __slots__ = ("count", "branches")

    def __init__(self):
        self.count = 0
        self.branches = []  # taken (bool) per branch, exception edges left out

    def merge(self, count, branches):
        self.count += count
        if len(branches) == len(self.branches):
            self.branches = [a or b for a, b in zip(self.branches, branches)]
        elif len(branches) > len(self.branches):
            self.branches = branches


def gcda_files(build):
    for root, _, names in os.walk(build):
        for name in names:
            if name.endswith(".gcda"):
                yield os.path.join(root, name)


def gcov_documents(paths):
    # Several data files per gcov run; each document stands on one line.
    batch = 64
    for start in range(0, len(paths), batch):
        result = subprocess.run(
            ["gcov", "--json-format", "--stdout", "--branch-probabilities", *paths[start:start + batch]],
            check=True, capture_output=True, text=True)
        for text in result.stdout.splitlines():
            if text.strip():
                yield json.loads(text)


def source_path(document, name):
    path = os.path.normpath(os.path.join(document.get("current_working_directory", ""), name))
    relative = os.path.relpath(path, SOURCE_ROOT)
    if relative.startswith("..") or relative.split(os.sep)[0].startswith("build"):
        return None
    if relative.split(os.sep)[0] in LEFT_OUT:
        return None
    return relative


def collect(build):
    files = collections.defaultdict(dict)  # relative path -> line number -> Line
    paths = sorted(gcda_files(build))
    if not paths:
        sys.exit(f"coverage-report: no .gcda files under {build}; run the tests first")
    for document in gcov_documents(paths):
        for entry in document["files"]:
            relative = source_path(document, entry["file"])
            if relative is None:
                continue
            lines = files[relative]
            for line in entry["lines"]:
                taken = [b["count"] > 0 for b in line.get("branches", []) if not b.get("throw")]
                lines.setdefault(line["line_number"], Line()).merge(line["count"], taken)
    return files


def percent(part, whole):
    return f"{100.0 * part / whole:6.2f}% ({part}/{whole})" if whole else "     - (0/0)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--uncovered", nargs="*", default=[], metavar="FOLDER")
    args = parser.parse_args()

    files = collect(args.build)
    folders = collections.defaultdict(lambda: [0, 0, 0, 0])
    for path, lines in files.items():
        totals = folders[os.path.dirname(path)]
        for line in lines.values():
            totals[0] += line.count > 0
            totals[1] += 1
            totals[2] += sum(line.branches)
            totals[3] += len(line.branches)

    width = max(len("folder"), *(len(f) for f in folders))
    print(f"{'folder':<{width}}  {'lines':<24}  branches")
    overall = [0, 0, 0, 0]
    for folder in sorted(folders):
        t = folders[folder]
        overall = [a + b for a, b in zip(overall, t)]
        print(f"{folder:<{width}}  {percent(t[0], t[1]):<24}  {percent(t[2], t[3])}")
    print(f"{'all':<{width}}  {percent(overall[0], overall[1]):<24}  {percent(overall[2], overall[3])}")

    for folder in args.uncovered:
        folder = folder.rstrip("/")
        for path in sorted(p for p in files if os.path.dirname(p) == folder):
            lines = files[path]
            missed = [n for n, l in sorted(lines.items()) if l.count == 0]
            partial = [n for n, l in sorted(lines.items()) if l.count and not all(l.branches)]
            print(f"\n{path}\n  lines not run: {missed or 'none'}"
                  f"\n  lines with a branch not taken: {partial or 'none'}")


if __name__ == "__main__":
    main()
