#!/usr/bin/env python3
"""The layer checker passes a tree that keeps the rules and names each fault it plants."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_layers.py")

TABLE = """\
# folder   layer
Platform   base
Services   services
App        windows
"""

CLEAN = {
    "layers.txt": TABLE,
    "Platform/CMakeLists.txt": "velmor_library(Platform SOURCES Base.cpp Base.h)\n",
    "Platform/Base.h": "#pragma once\n#include <QString>\n",
    "Platform/Base.cpp": '#include "Platform/Base.h"\n#include "Base.h"\n',
    "Services/CMakeLists.txt": "velmor_library(Services SOURCES Svc.h)\n",
    "Services/Svc.h": '#pragma once\n#include "Platform/Base.h"\n',
    "CMakeLists.txt": "velmor_library(App SOURCES Form.cpp)\n",
    "Form.cpp": '#include "Services/Svc.h"\n#include "Platform/Base.h"\n',
    "main.cpp": '#include "Form.h"\n',
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        for name, text in files.items():
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, src], capture_output=True, text=True)
        return done.returncode, done.stdout


def expect(name, files, code, lines):
    got_code, out = run(files)
    ok = got_code == code and all(line in out for line in lines)
    print(("ok   " if ok else "FAIL ") + name)
    if not ok:
        print(f"  exit {got_code}, expected {code}; output:\n{out}  expected lines: {lines}")
    return ok


def planted(**changes):
    files = dict(CLEAN)
    files.update(changes)
    return files


CASES = [
    ("a tree that keeps the rules passes and prints its folder graph", CLEAN, 0,
     ["0 faults", "  Services -> Platform 1\n", "  App -> Platform 1, Services 1\n", "no circle"]),
    ("an include of a later folder is named with its line, and the circle it makes",
     planted(**{"Platform/Base.cpp": '#include "Platform/Base.h"\n\n#include "Services/Svc.h"\n'}),
     1, ['src/Platform/Base.cpp:3: includes "Services/Svc.h", but Platform (base) may not use '
         'Services (services), which is listed after it', "circle: Platform <-> Services"]),
    ("an include of the top from a folder below it is named",
     planted(**{"Services/Svc.h": '#pragma once\n#include "Form.h"\n', "Form.h": "#pragma once\n",
                "CMakeLists.txt": "velmor_library(App SOURCES Form.cpp Form.h)\n"}),
     1, ['src/Services/Svc.h:2: includes "Form.h", but Services (services) may not use '
         'App (windows), which is listed after it']),
    ("a moc include counts as an include",
     planted(**{"Platform/Base.h": '#pragma once\nQ_MOC_INCLUDE("Services/Svc.h")\n'}),
     1, ["src/Platform/Base.h:2: includes"]),
    ("a source file missing from its folder's list is named",
     planted(**{"Services/Extra.cpp": '#include "Services/Svc.h"\n'}),
     1, ["src/Services/Extra.cpp:1: not listed in src/Services/CMakeLists.txt"]),
    ("a folder without a line in the table is named",
     planted(**{"Other/Thing.h": "#pragma once\n"}),
     1, ["src/Other/Thing.h:1: the folder Other has no line in src/layers.txt"]),
]


def main():
    results = [expect(*case) for case in CASES]
    passed = sum(results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
