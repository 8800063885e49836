#!/usr/bin/env python3
"""Checks the includes of a source folder against the layers that its note writes down:
vesk/LAYERS.md for the library, oxwsd/LAYOUT.md for the web daemon.

    check_layers.py <folder> [<note file name, LAYERS.md unless given>]

Every quoted #include of every .h and .cpp file below the folder is resolved as the
compiler resolves it (next to the including file, then below the folder). An include
between two layers passes when the including file's layer may use the other one, or when
it matches an edge of the note's list. It fails when it runs to any other layer, when it
leaves the folder, or when a file lies in a folder that the note does not name. A layer
named `.` holds the files at the top of the folder itself. Includes that resolve to no
file (system headers, generated headers, the library below a daemon) are not looked at.

Prints one line per failure and exits with 1 when there is any.
"""

import fnmatch
import os
import re
import sys

NOTE_NAME = "LAYERS.md"
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)


class NoteError(Exception):
    pass


def table_rows(text, heading):
    """The body rows of the first table after the heading, as lists of cell texts."""
    lines = text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == heading)
    except StopIteration:
        raise NoteError(f"no section {heading!r}")
    rows = []
    for line in lines[start + 1:]:
        stripped = line.strip()
        if stripped.startswith("#"):
            break
        if not stripped.startswith("|"):
            if rows:
                break
            continue
        cells = [cell.strip() for cell in stripped.strip("|").split("|")]
        rows.append(cells)
    # The header row and the line under it.
    return rows[2:]


def split_list(cell):
    return [word.strip().strip("`") for word in cell.split(",") if word.strip()]


def read_note(path):
    """(layers: {name: set of layers it may use}, edges: [(from patterns, to patterns)])."""
    with open(path, encoding="utf-8") as note:
        text = note.read()
    layers = {}
    for cells in table_rows(text, "## Order"):
        if len(cells) != 3:
            raise NoteError(f"layer row with {len(cells)} cells: {cells}")
        layers[cells[0].strip("`")] = set(split_list(cells[2]))
    for name, uses in layers.items():
        unknown = uses - set(layers)
        if unknown:
            raise NoteError(f"layer {name} may use unknown layers {sorted(unknown)}")
    edges = []
    for cells in table_rows(text, "## Edges the layout forces"):
        if len(cells) != 3 or not cells[2]:
            raise NoteError(f"edge row without its three cells and a reason: {cells}")
        edges.append((split_list(cells[0]), split_list(cells[1])))
    return layers, edges


def layer_of(relative_path, layers):
    """The layer of a file (path below the checked folder): its folder, or the nearest
    parent folder that is a layer, or the top layer "." where the note has one; None when
    no folder on the way is a layer."""
    folder = os.path.dirname(relative_path)
    while folder:
        if folder in layers:
            return folder
        folder = os.path.dirname(folder)
    return "." if "." in layers else None


def matches(path, patterns):
    return any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns)


def source_files(root):
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root)


def resolve(root, including, included):
    """The included file as a path below root, '..' when it lies outside, or None."""
    for base in (os.path.join(root, os.path.dirname(including)), root):
        candidate = os.path.normpath(os.path.join(base, included))
        if os.path.isfile(candidate):
            relative = os.path.relpath(candidate, root)
            return ".." if relative.startswith("..") else relative
    return None


def check(root, note_name=NOTE_NAME):
    """The failures of the tree below root, as texts."""
    layers, edges = read_note(os.path.join(root, note_name))
    root_name = os.path.basename(os.path.normpath(root))
    failures = []
    unplaced = set()
    for path in source_files(root):
        layer = layer_of(path, layers)
        if layer is None:
            folder = os.path.dirname(path) or "."
            if folder not in unplaced:
                unplaced.add(folder)
                failures.append(f"{folder}: a folder that {note_name} does not name; give it a row in the order")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            target = resolve(root, path, match.group(1))
            if target is None:
                continue
            if target == "..":
                failures.append(f"{path}:{line}: includes {match.group(1)}, which lies outside {root_name}")
                continue
            target_layer = layer_of(target, layers)
            if target_layer is None or target_layer == layer or target_layer in layers[layer]:
                continue
            if any(matches(path, sources) and matches(target, targets) for sources, targets in edges):
                continue
            failures.append(f"{path}:{line}: {layer} may not include {target} ({target_layer}); "
                            f"see {note_name}")
    return failures


def main(arguments):
    if len(arguments) not in (1, 2):
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    note_name = arguments[1] if len(arguments) == 2 else NOTE_NAME
    try:
        failures = check(arguments[0], note_name)
    except NoteError as error:
        print(f"{note_name}: {error}", file=sys.stderr)
        return 1
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
