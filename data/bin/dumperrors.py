"""Compiles a Python file and reports its first error.

Called by Velmor with the path of a copy of an editor's text. Prints nothing when the text
compiles, else one line: a JSON array of the error's type, its message, its line (from 1) and
its offset in that line. Warnings are silenced: any other output counts as a failure.

Velmor bounds the memory the check may take. When the check needs more, the script prints
nothing and exits with status 3: the text could not be checked, which is no error in it.
"""
import json
import os
import sys
import warnings

OUT_OF_MEMORY = 3


def report(kind, message, line, offset):
    sys.stdout.write(json.dumps([kind, message, int(line or 1), int(offset or 0)]) + "\n")


def line_of(data, position):
    return data.count(b"\n", 0, position) + 1


def main(argv):
    warnings.simplefilter("ignore")
    with open(argv[1], "rb") as dump:
        data = dump.read()
    try:
        source = data.decode("utf-8")
    except UnicodeDecodeError as error:
        report("UnicodeDecodeError", error.reason, line_of(data, error.start), 0)
        return
    try:
        compile(source, "<editor>", "exec", dont_inherit=True)
    except SyntaxError as error:
        report(type(error).__name__, error.msg, error.lineno, error.offset)
    except (ValueError, OverflowError, RecursionError) as error:
        # Null bytes and structures too deep for the compiler have no position of their own.
        report(type(error).__name__, str(error), 1, 0)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except MemoryError:
        # Handling it could need memory too: leave at once.
        os._exit(OUT_OF_MEMORY)
