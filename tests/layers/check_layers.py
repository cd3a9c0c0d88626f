#!/usr/bin/env python3
"""Checks Velmor's sources against src/layers.txt.

src/layers.txt lists every source folder in one order, lowest first. Every quoted #include (and
Q_MOC_INCLUDE) of a file under src/ must name a file of the including file's own folder or of a
folder listed before it; every .h and .cpp of a folder must be in that folder's CMakeLists.txt
source list. Prints each fault as "file:line: what", then the graph of includes between folders
and whether it has a circle, and exits 1 when there is a fault.

Usage: check_layers.py <src folder>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*(?:#\s*include|Q_MOC_INCLUDE\s*\()\s*"([^"]+)"')
APP = "App"  # src/ itself: the main window and the start-up code


def read_table(src):
    """The folders in their order: {folder: (position, layer)}."""
    table = {}
    path = os.path.join(src, "layers.txt")
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) != 2:
                sys.exit(f"{path}:{number}: expected: folder layer")
            folder, layer = fields
            if folder in table:
                sys.exit(f"{path}:{number}: {folder} has a line already")
            table[folder] = (len(table), layer)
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
    """(files checked, faults, {(folder, used folder): number of includes})"""
    src = os.path.abspath(src)
    table = read_table(src)
    faults = []
    listed = {}
    edges = {}
    count = 0
    for path in source_files(src):
        count += 1
        shown = os.path.relpath(path, os.path.dirname(src))
        folder = folder_of(src, path)
        if folder not in table:
            faults.append(f"{shown}:1: the folder {folder} has no line in src/layers.txt")
            continue
        position, layer = table[folder]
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
                if used == folder:
                    continue
                edges[(folder, used)] = edges.get((folder, used), 0) + 1
                if used not in table:
                    faults.append(f"{shown}:{number}: includes \"{match.group(1)}\", but {used} "
                                  f"has no line in src/layers.txt")
                elif table[used][0] > position:
                    faults.append(f"{shown}:{number}: includes \"{match.group(1)}\", but {folder} "
                                  f"({layer}) may not use {used} ({table[used][1]}), which is "
                                  f"listed after it")
    return count, faults, table, edges


def circles(edges):
    """The groups of two or more folders that reach each other through includes."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def print_graph(table, edges):
    order = lambda folder: (table.get(folder, (len(table),))[0], folder)
    print("folder graph (folder -> folders it includes, with the number of includes):")
    for folder in sorted({a for a, _ in edges} | set(table), key=order):
        used = sorted((b for a, b in edges if a == folder), key=order)
        shown = ", ".join(f"{b} {edges[(folder, b)]}" for b in used) or "-"
        print(f"  {folder} -> {shown}")
    groups = circles(edges)
    for group in groups:
        print("circle: " + " <-> ".join(group))
    if not groups:
        print("no circle")
    return groups


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    count, faults, table, edges = check(sys.argv[1])
    for fault in faults:
        print(fault)
    groups = print_graph(table, edges)
    print(f"layers: {count} files checked, {len(faults)} faults")
    return 1 if faults or groups else 0


if __name__ == "__main__":
    sys.exit(main())
