#!/usr/bin/python3
"""Holds every source and CMake file of a tree to the table in its
doc/architecture.md.

Every include directory is the project root, so the compiler accepts any
include; this is what refuses the ones the layering does not allow:

- each source and header belongs to exactly one row of the table (by the
  folders and files in its second column); a file no row holds is a fault;
- a file may include files of its own row, and of the rows its row names in
  the third column; every name there must be a row above it, so no arrow runs
  back up and no circle can form;
- a header that is not at the top of its row's folder (a `detail/` header, a
  backend's header) is internal: only its own row may include it, and the
  rows whose name carries a `*` (tests, fuzz targets, benchmarks), which may
  reach the internals of the rows they name;
- a row whose first name is a CMake target links, over all its
  `target_link_libraries` / `quorvex_library` lines, exactly the rows its
  third column names (names that are no row, such as system libraries, do
  not count).

Usage: check_layering.py ROOT. Prints one line per fault (file:line: what and
which arrow is missing) and exits 1 if there is any, 0 otherwise.
"""

import fnmatch
import os
import re
import sys

TABLE = "doc/architecture.md"
README = "README.md"
# Folders that the README lists though they hold no code the table places.
CODELESS_FOLDERS = {"doc/", "scripts/"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".rc", ".h.in", ".rc.in")
NOTHING = "nothing of this project"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TARGET = re.compile(r"\b(quorvex_library|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "OBJECT", "STATIC", "SHARED", "MODULE"}


class Row:
    def __init__(self, line, name, label, sees_internals, places, arrows):
        self.line = line                      # line of the table in TABLE
        self.name = name                      # what other rows call it
        self.label = label                    # the library cell as written
        self.sees_internals = sees_internals  # marked with a `*`
        self.places = places                  # folders ("x/") and file patterns
        self.arrows = arrows                  # names of the rows it may include


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def row_name(label):
    """A row is called by the first `name` of its library cell, or by its
    plain text when it has none."""
    ticked = re.findall(r"`([^`]+)`", label)
    if ticked:
        return ticked[0]
    return label.replace("\\", "").replace("*", "").strip()


def read_table(root, faults):
    """The first table of TABLE whose header names a library, its folder and
    what it includes."""
    path = os.path.join(root, TABLE)
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError as error:
        faults.append(f"{TABLE}: cannot be read ({error.strerror})")
        return []
    rows = []
    columns = None
    for number, line in enumerate(lines, 1):
        if not line.lstrip().startswith("|"):
            if columns is not None:
                break
            continue
        row = cells(line)
        if columns is None:
            header = [c.lower() for c in row]
            try:
                columns = (next(i for i, c in enumerate(header) if c.startswith("library")),
                           next(i for i, c in enumerate(header) if c.startswith("folder")),
                           next(i for i, c in enumerate(header) if c.startswith("includes")))
            except StopIteration:
                columns = None
            continue
        if all(set(c) <= set("-: ") for c in row):
            continue
        if len(row) <= max(columns):
            faults.append(f"{TABLE}:{number}: a row of the table lacks a column")
            continue
        label, places, arrows = row[columns[0]], row[columns[1]], row[columns[2]]
        names = []
        if arrows.strip().lower() != NOTHING:
            names = [a.replace("`", "").strip() for a in arrows.split(",")]
        rows.append(Row(number, row_name(label), label, "*" in re.sub(r"`[^`]*`", "", label),
                        re.findall(r"`([^`]+)`", places), [n for n in names if n]))
    if not rows:
        faults.append(f"{TABLE}: holds no table with the columns library, folder and includes")
    seen = {}
    for row in rows:
        if row.name in seen:
            faults.append(f"{TABLE}:{row.line}: a second row named {row.name}")
        for arrow in row.arrows:
            if arrow == row.name:
                faults.append(f"{TABLE}:{row.line}: {row.name} names itself")
            elif arrow not in seen and any(r.name == arrow for r in rows):
                faults.append(f"{TABLE}:{row.line}: the arrow {row.name} -> {arrow} runs to a row "
                              f"below it, back up the layers")
            elif arrow not in seen:
                faults.append(f"{TABLE}:{row.line}: {row.name} names {arrow}, which is no row of "
                              f"the table")
        seen[row.name] = row
    return rows


def project_files(root):
    """Every source, header and CMake file under root, as root-relative
    paths with '/'; hidden folders and build trees are no part of it."""
    sources, cmake_files = [], []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(".")
                               and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if name.endswith(SOURCE_SUFFIXES):
                sources.append(path)
            elif name == "CMakeLists.txt" or name.endswith(".cmake"):
                cmake_files.append(path)
    return sources, cmake_files


def owner(path, rows):
    """The row that holds path: a file pattern before a folder, the deepest
    folder before a shallower one."""
    best, best_rank = None, None
    for row in rows:
        for place in row.places:
            if place.endswith("/"):
                rank = (0, len(place)) if path.startswith(place) else None
            else:
                rank = (1, len(place)) if fnmatch.fnmatchcase(path, place) else None
            if rank is not None and (best_rank is None or rank > best_rank):
                best, best_rank = row, rank
    return best


def is_public(path, row):
    """A row's public files are those at the top of its folders, and those
    its file patterns name."""
    folder = path.rsplit("/", 1)[0] + "/" if "/" in path else ""
    return any(place == folder if place.endswith("/") else fnmatch.fnmatchcase(path, place)
               for place in row.places)


def resolve(root, including, kind, name):
    """The project file an include names, or None for one outside the
    project (the system's, or one the build generates)."""
    bases = [""] if kind == "<" else [os.path.dirname(including), ""]
    for base in bases:
        path = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if path.startswith("../") or os.path.isabs(path):
            continue
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def check_places(root, rows, sources, faults):
    for row in rows:
        for place in row.places:
            found = (os.path.isdir(os.path.join(root, place)) if place.endswith("/")
                     else any(fnmatch.fnmatchcase(s, place) for s in sources))
            if not found:
                faults.append(f"{TABLE}:{row.line}: {row.name} names {place}, which holds "
                              f"no file of the project")


def check_includes(root, rows, sources, faults):
    by_name = {row.name: row for row in rows}
    for path in sources:
        mine = owner(path, rows)
        if mine is None:
            faults.append(f"{path}: no row of the table in {TABLE} holds this file")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(root, path, match.group(1), match.group(2))
            theirs = owner(target, rows) if target else None
            if theirs is None or theirs is mine:
                continue
            if theirs.name not in mine.arrows:
                faults.append(f"{path}:{number}: includes {target} of {theirs.name}, but the table "
                              f"in {TABLE} has no arrow {mine.name} -> {theirs.name}")
            elif not is_public(target, theirs) and not mine.sees_internals:
                faults.append(f"{path}:{number}: includes {target}, internal to {theirs.name}; "
                              f"only {theirs.name} itself and the rows marked * in {TABLE} "
                              f"may include it")
    return by_name


def check_links(root, rows, cmake_files, faults):
    names = {row.name for row in rows}
    built = {}   # target -> first file:line that makes it
    links = {}   # target -> {library: file:line of the first link}
    for path in cmake_files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for match in TARGET.finditer(text):
            number = text.count("\n", 0, match.start()) + 1
            words = match.group(2).split()
            if not words or "$" in words[0]:
                continue
            target, rest = words[0], words[1:]
            where = f"{path}:{number}"
            if match.group(1) != "target_link_libraries":
                built.setdefault(target, where)
            if match.group(1) in ("quorvex_library", "target_link_libraries"):
                for word in rest:
                    if word not in LINK_KEYWORDS and "$" not in word:
                        links.setdefault(target, {}).setdefault(word, where)
    for row in rows:
        if row.name not in built:
            continue
        linked = {lib: where for lib, where in links.get(row.name, {}).items() if lib in names}
        for lib, where in sorted(linked.items()):
            if lib not in row.arrows:
                faults.append(f"{where}: {row.name} links {lib}, but the table in {TABLE} has "
                              f"no arrow {row.name} -> {lib}")
        for lib in row.arrows:
            if lib not in linked:
                faults.append(f"{built[row.name]}: {row.name} does not link {lib}, which its row "
                              f"in {TABLE} names")


def check_readme_layout(root, rows, faults):
    """The README's layout table names the same folders as the table here,
    besides the folders that hold no code (doc/, scripts/)."""
    path = os.path.join(root, README)
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8") as f:
        text = f.read()
    section = re.split(r"^## Layout\n", text, maxsplit=1, flags=re.M)
    if len(section) < 2:
        faults.append(f"{README}: has no Layout section")
        return
    listed = set()
    for line in re.split(r"^## ", section[1], maxsplit=1, flags=re.M)[0].split("\n"):
        if line.startswith("| `"):
            listed.add(re.findall(r"`([^`]+)`", cells(line)[0])[0])
    folders = {place for row in rows for place in row.places
               if place.endswith("/") and os.path.isdir(os.path.join(root, place))}
    for folder in sorted(folders - listed):
        faults.append(f"{README}: its Layout table lacks {folder}, a folder of {TABLE}")
    for folder in sorted(listed - folders - CODELESS_FOLDERS):
        faults.append(f"{README}: its Layout table names {folder}, which {TABLE} does not hold")


def check(root):
    faults = []
    rows = read_table(root, faults)
    if rows:
        sources, cmake_files = project_files(root)
        check_places(root, rows, sources, faults)
        check_includes(root, rows, sources, faults)
        check_links(root, rows, cmake_files, faults)
        check_readme_layout(root, rows, faults)
    return faults


def main(argv):
    if len(argv) != 2:
        print("usage: check_layering.py ROOT", file=sys.stderr)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
