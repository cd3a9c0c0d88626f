#!/usr/bin/env python3
"""Checks Velmor's sources against src/layers.txt.

Every quoted #include (and Q_MOC_INCLUDE) of a file under src/ must name a file of the including
file's own folder or of a folder its line in the table allows; every .h and .cpp of a folder must
be in that folder's CMakeLists.txt source list. Prints each fault as "file:line: what" and exits 1
when there is one.

Usage: check_layers.py <src folder>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*(?:#\s*include|Q_MOC_INCLUDE\s*\()\s*"([^"]+)"')
APP = "App"  # src/ itself: the main window and the start-up code


def read_table(src):
    table = {}
    path = os.path.join(src, "layers.txt")
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) < 3:
                sys.exit(f"{path}:{number}: expected: folder layer uses...")
            folder, layer, uses = fields[0], fields[1], [u for u in fields[2:] if u != "-"]
            table[folder] = (layer, set(uses))
    for folder, (_, uses) in table.items():
        for used in uses:
            if used not in table:
                sys.exit(f"{path}: {folder} uses {used}, which has no line of its own")
    return table


def folder_of(src, path):
    rel = os.path.relpath(os.path.dirname(path), src)
    return APP if rel == "." else rel.replace(os.sep, "/")


def source_files(src):
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(dirpath, name)


def resolve(src, including, name):
    for base in (src, os.path.dirname(including)):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate) and candidate.startswith(src + os.sep):
            return candidate
    return None


def listed_sources(src, folder):
    cmake = os.path.join(src, "CMakeLists.txt" if folder == APP else folder + "/CMakeLists.txt")
    try:
        with open(cmake, encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
    except OSError:
        return cmake, set()
    return cmake, set(re.findall(r"[\w./-]+\.(?:h|cpp)\b", text))


def check(src):
    src = os.path.abspath(src)
    table = read_table(src)
    faults = []
    listed = {}
    count = 0
    for path in source_files(src):
        count += 1
        shown = os.path.relpath(path, os.path.dirname(src))
        folder = folder_of(src, path)
        if folder not in table:
            faults.append(f"{shown}:1: the folder {folder} has no line in src/layers.txt")
            continue
        layer, uses = table[folder]
        if folder not in listed:
            listed[folder] = listed_sources(src, folder)
        cmake, names = listed[folder]
        if os.path.basename(path) not in names and os.path.basename(path) != "main.cpp":
            faults.append(f"{shown}:1: not listed in {os.path.relpath(cmake, os.path.dirname(src))}")
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(src, path, match.group(1))
                if target is None:
                    continue
                used = folder_of(src, target)
                if used == folder or used in uses:
                    continue
                used_layer = table.get(used, ("unlisted",))[0]
                faults.append(f"{shown}:{number}: includes \"{match.group(1)}\", but {folder} "
                              f"({layer}) may not use {used} ({used_layer})")
    return count, faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    count, faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    print(f"layers: {count} files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
