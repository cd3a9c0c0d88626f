"""Prints the classes and functions that CPython's ast module finds in Python sources.

One line each, "<kind> <line> <dotted path>", in source order, where the path names every
enclosing class and function. Usage: ast_outline.py FILE...
"""
import ast
import sys
import tokenize


def read_source(path):
    """The text as Python decodes it (coding cookie, BOM, universal newlines)."""
    with tokenize.open(path) as f:
        return f.read()


def outline(text):
    lines = []

    def walk(node, prefix):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                path = prefix + "." + child.name if prefix else child.name
                kind = "class" if isinstance(child, ast.ClassDef) else "def"
                lines.append(f"{kind} {child.lineno} {path}")
                walk(child, path)
            else:
                walk(child, prefix)

    walk(ast.parse(text), "")
    return lines


def main(paths):
    for path in paths:
        print("==", path)
        for line in outline(read_source(path)):
            print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
