# Velmor's debugger and external shell: the IDE starts this file in the interpreter of the
# current environment and steers it over two local connections.
#   dravo.py PORT MODULE [ARGS...]   debug MODULE
#   dravo.py PORT shell              serve an interactive shell
# Everything in this file must stay valid Python 2, so that an old interpreter ends with the
# unsupported-interpreter status, which the IDE turns into a clear warning, instead of a syntax
# error that would only show up as a failed connection. The work is done in dravo_impl.py.
import os
import sys

# The IDE reads this status as "this interpreter is not supported".
UNSUPPORTED_STATUS = 17
OLDEST_SUPPORTED = (3, 8)


def check_interpreter(version_info):
    """Exit with UNSUPPORTED_STATUS when version_info is older than OLDEST_SUPPORTED."""
    found = tuple(version_info[:2])
    if found < OLDEST_SUPPORTED:
        sys.stderr.write(
            "dravo: Python %d.%d is not supported; the debugger needs Python %d.%d or later.\n"
            % (found + OLDEST_SUPPORTED))
        sys.exit(UNSUPPORTED_STATUS)


def main():
    check_interpreter(sys.version_info)
    here = os.path.dirname(os.path.realpath(__file__))
    # Keep the program folder free of byte-code caches; the debuggee gets the setting back.
    dont_write = sys.dont_write_bytecode
    sys.dont_write_bytecode = True
    try:
        import dravo_impl
    finally:
        sys.dont_write_bytecode = dont_write
    return dravo_impl.main(sys.argv[1:], here)


if __name__ == "__main__":
    sys.exit(main())
