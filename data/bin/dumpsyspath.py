# Writes the module search path of the interpreter that runs it to the file named by its
# argument, one folder per line, in UTF-8. Velmor runs it with every configured interpreter, so
# it stays valid Python 2 and 3.
import os
import sys


def encoded(entry):
    if isinstance(entry, bytes):
        return entry
    try:
        # Python 3 keeps undecodable bytes of a file name as lone surrogates.
        return entry.encode('utf-8', 'surrogateescape')
    except (LookupError, UnicodeError):
        return entry.encode('utf-8', 'replace')


def same_folder(a, b):
    return os.path.normcase(os.path.realpath(a)) == os.path.normcase(os.path.realpath(b))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write('usage: dumpsyspath.py OUTPUT-FILE\n')
        return 2
    paths = list(sys.path)
    # Running a script puts its own folder first; that folder is Velmor's, not the interpreter's.
    here = os.path.dirname(os.path.abspath(__file__))
    if paths and paths[0] and same_folder(paths[0], here):
        del paths[0]
    lines = [encoded(p) for p in paths if p]
    # A folder whose name holds a line break cannot be written one per line.
    lines = [p for p in lines if b'\n' not in p and b'\r' not in p]
    out = open(sys.argv[1], 'wb')
    try:
        for line in lines:
            out.write(line + b'\n')
    finally:
        out.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
