"""Lists the built-in names of the interpreter that runs it, for the editor's completion.

Called by Velmor with no arguments. Prints one JSON array of objects with the keys "name" (the
built-in's name), "type" (the name of its type), "help" (the first line of its documentation,
empty when it has none) and "signature" (its parameters in brackets, for the editor's call tips;
empty when they are not known), and nothing else: warnings are silenced.
"""
import builtins
import inspect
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


def closing_bracket(text, start):
    # The index of the bracket that closes the one at start; -1 when it is not closed.
    depth = 0
    for index in range(start, len(text)):
        if text[index] == "(":
            depth += 1
        elif text[index] == ")":
            depth -= 1
            if depth == 0:
                return index
    return -1


def signature_of(name, value):
    if not callable(value):
        return ""
    try:
        return str(inspect.signature(value))
    except (TypeError, ValueError):
        pass
    # Many built-ins without a signature object open their documentation with a call:
    # "range(stop) -> range object".
    line = first_doc_line(value)
    if line.startswith(name + "("):
        end = closing_bracket(line, len(name))
        if end > 0:
            return line[len(name):end + 1]
    return ""


def main():
    warnings.simplefilter("ignore")
    items = []
    for name in sorted(dir(builtins)):
        if name.startswith("_"):
            continue
        value = getattr(builtins, name)
        items.append({"name": name, "type": type(value).__name__, "help": first_doc_line(value),
                      "signature": signature_of(name, value)})
    sys.stdout.write(json.dumps(items))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
