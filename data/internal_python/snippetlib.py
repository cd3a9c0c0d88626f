"""Snippet template expansion for the editor.

``expand_snippet(template)`` answers an ``Expansion``: ``expanded_text`` is the text that
replaces the trigger, and ``ranges`` lists its numbered places as ``[number, offset, length]``
(offsets count characters of ``expanded_text``). Place 0 is where the caret goes.

Template syntax:

- ``$0`` or ``${0}``: the caret's place;
- ``$1``, ``${2}``: a numbered place; ``${3:text}`` a numbered place holding ``text``;
- ``$$``: one dollar sign.

A template that breaks these rules raises ``SnippetError`` naming the place.
"""

__all__ = ["Expansion", "SnippetError", "expand_snippet"]


class SnippetError(ValueError):
    pass


class Expansion(object):
    def __init__(self, expanded_text, ranges):
        self.expanded_text = expanded_text
        self.ranges = ranges

    def __repr__(self):
        return "Expansion(%r, %r)" % (self.expanded_text, self.ranges)


def _digits(template, start):
    end = start
    while end < len(template) and template[end].isdigit() and template[end].isascii():
        end += 1
    return end


def expand_snippet(template):
    if not isinstance(template, str):
        raise SnippetError("a snippet template is text, not %s" % type(template).__name__)
    out = []
    length = 0
    ranges = []
    i = 0
    while i < len(template):
        c = template[i]
        if c != "$":
            out.append(c)
            length += 1
            i += 1
            continue
        nxt = template[i + 1] if i + 1 < len(template) else ""
        if nxt == "$":
            out.append("$")
            length += 1
            i += 2
        elif nxt.isdigit() and nxt.isascii():
            end = _digits(template, i + 1)
            ranges.append([int(template[i + 1:end]), length, 0])
            i = end
        elif nxt == "{":
            end = _digits(template, i + 2)
            if end == i + 2:
                raise SnippetError("expected a place number after '${' at character %d" % i)
            number = int(template[i + 2:end])
            if end < len(template) and template[end] == "}":
                ranges.append([number, length, 0])
                i = end + 1
            elif end < len(template) and template[end] == ":":
                close = template.find("}", end + 1)
                if close < 0:
                    raise SnippetError("place ${%d: at character %d is not closed" % (number, i))
                text = template[end + 1:close]
                ranges.append([number, length, len(text)])
                out.append(text)
                length += len(text)
                i = close + 1
            else:
                raise SnippetError("place ${%d at character %d is not closed" % (number, i))
        else:
            raise SnippetError("a lone '$' at character %d (write '$$' for a dollar sign)" % i)
    return Expansion("".join(out), ranges)
