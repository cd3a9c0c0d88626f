"""Snippet expansion for the editor.

``expand_snippet(trigger)`` answers the text that replaces the trigger, or None when the trigger
names no snippet. In the text, ``|`` marks where the caret goes (the first one; a text without
it puts the caret at its end); lines after the first get the indentation of the trigger's line
from the editor.
"""

SNIPPETS = {
    "ifmain": "if __name__ == \"__main__\":\n    |",
    "def": "def |():\n    pass",
    "class": "class |:\n    def __init__(self):\n        pass",
    "for": "for | in :\n    pass",
    "while": "while |:\n    pass",
    "try": "try:\n    |\nexcept Exception:\n    raise",
    "with": "with | as :\n    pass",
    "pdb": "import pdb; pdb.set_trace()|",
}


def expand_snippet(trigger):
    if not trigger:
        return None
    return SNIPPETS.get(trigger)


def snippet_names():
    return sorted(SNIPPETS)
