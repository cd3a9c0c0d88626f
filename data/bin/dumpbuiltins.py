"""Lists the built-in names of the interpreter that runs it, for the editor's completion.

Called by Velmor with no arguments. Prints one JSON array of objects with the keys "name" (the
built-in's name), "type" (the name of its type) and "help" (the first line of its documentation,
empty when it has none), and nothing else: warnings are silenced.
"""
import builtins
import json
import sys
import warnings


def first_doc_line(value):
    # Instances of plain types (True, None, Ellipsis) carry their type's documentation.
    doc = getattr(value, "__doc__", None)
    if not isinstance(doc, str):
        return ""
    for line in doc.strip().splitlines():
        line = line.strip()
        if line:
            return line
    return ""


def main():
    warnings.simplefilter("ignore")
    items = []
    for name in sorted(dir(builtins)):
        if name.startswith("_"):
            continue
        value = getattr(builtins, name)
        items.append({"name": name, "type": type(value).__name__, "help": first_doc_line(value)})
    sys.stdout.write(json.dumps(items))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
