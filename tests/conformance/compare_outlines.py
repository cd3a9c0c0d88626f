"""Compares Velmor's outline of every module of this Python's standard library with ast's.

Usage: compare_outlines.py DUMP_PROGRAM [FILE...]
Without files, every .py file under sysconfig's stdlib folder is checked (installed packages
excluded). Each file's classes and functions, with their lines and nesting, must agree, except
for the files listed in EXCEPTIONS with the reason they differ. Files in test folders that ast
itself cannot parse are deliberately broken and skipped.
"""
import os
import subprocess
import sys
import sysconfig

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ast_outline  # noqa: E402

# Path relative to the stdlib folder -> why Velmor's outline differs there.
EXCEPTIONS = {
}


def stdlib_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs
                         if d not in ("site-packages", "dist-packages", "__pycache__"))
        for name in sorted(files):
            if name.endswith(".py"):
                yield os.path.join(folder, name)


def in_test_folder(rel):
    return any(part in ("test", "tests") for part in rel.split(os.sep)[:-1])


def velmor_outlines(program, sources):
    payload = bytearray()
    for path, text in sources:
        data = text.encode("utf-8", "surrogatepass")
        payload += f"{path}\n{len(data)}\n".encode() + data
    run = subprocess.run([program], input=bytes(payload), stdout=subprocess.PIPE, check=True)
    result = {}
    current = None
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("== "):
            current = line[3:]
            result[current] = []
        else:
            result[current].append(line)
    return result


def main(argv):
    program = argv[1]
    root = sysconfig.get_paths()["stdlib"]
    paths = argv[2:] or list(stdlib_files(root))
    print(f"Python {sys.version.split()[0]} at {sys.executable}; stdlib {root}")
    expected = {}
    sources = []
    skipped = []
    failures = []
    for path in paths:
        rel = os.path.relpath(path, root)
        try:
            text = ast_outline.read_source(path)
            expected[path] = ast_outline.outline(text)
        except (SyntaxError, UnicodeDecodeError, ValueError) as e:
            if in_test_folder(rel):
                skipped.append(rel)
                continue
            failures.append(f"{rel}: ast cannot read it ({e.__class__.__name__})")
            continue
        sources.append((path, text))
    actual = velmor_outlines(program, sources)
    passed = 0
    stale = []
    for path, _ in sources:
        rel = os.path.relpath(path, root)
        want = sorted(expected[path])
        got = sorted(actual.get(path, ["<missing>"]))
        if want == got:
            passed += 1
            if rel in EXCEPTIONS:
                stale.append(rel)
            continue
        if rel in EXCEPTIONS:
            passed += 1
            print(f"known difference in {rel}: {EXCEPTIONS[rel]}")
            continue
        missing = [x for x in want if x not in got]
        extra = [x for x in got if x not in want]
        text = [f"{rel}:"]
        text += [f"  ast only:    {x}" for x in missing[:10]]
        text += [f"  velmor only: {x}" for x in extra[:10]]
        failures.append("\n".join(text))
    for rel in stale:
        print(f"listed exception no longer differs: {rel}")
    for failure in failures:
        print(failure)
    print(f"skipped {len(skipped)} deliberately broken files in test folders")
    print(f"conformance: {passed} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
