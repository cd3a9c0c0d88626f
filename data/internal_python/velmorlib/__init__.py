"""Velmor's own Python library: what the IDE's scripts and plug-ins reach.

``ide`` is the running IDE (its editors, projects, options and the other services), the
editor event constants come from the generated module ``velmorlib_auto``, ``reload`` reloads a
module, and ``__interactive_console`` runs the lines of the internal shell in ``__main__``.
"""

import code as _code
import importlib as _importlib
import sys as _sys

import __main__ as _main
from importlib import reload
from velmorlib_core import ide

try:
    import velmorlib_auto as _auto
except ImportError:  # the IDE writes it at every start; a copy without it still imports
    _auto = None

__all__ = ["ide", "reload", "__interactive_console"]

if _auto is not None:
    for _name in dir(_auto):
        if _name.startswith("eet"):
            globals()[_name] = getattr(_auto, _name)
            __all__.append(_name)


def _display(value):
    """sys.displayhook while a shell line runs: the default hook looks the builtins module up
    even for None, which a loop such as ``for i in r: print(i)`` meets once a step."""
    if value is not None:
        _sys.__displayhook__(value)


class _TConsole(_code.InteractiveConsole):
    """The internal shell's console. Expression statements show their values as in any
    interactive Python, inside loops too; a hook the line sets itself stays."""

    def runcode(self, code):
        quick = _sys.displayhook is _sys.__displayhook__
        if quick:
            _sys.displayhook = _display
        try:
            super().runcode(code)
        finally:
            if quick and _sys.displayhook is _display:
                _sys.displayhook = _sys.__displayhook__


__interactive_console = _TConsole(_main.__dict__)


def _load_plugin(qualified_name):
    """Imports a plug-in's module, or reloads it when it is imported already, and binds its
    package in ``__main__`` as an import statement would. Answers the module."""
    if qualified_name in _sys.modules:
        return _importlib.reload(_sys.modules[qualified_name])
    module = _importlib.import_module(qualified_name)
    package = qualified_name.partition(".")[0]
    setattr(_main, package, _sys.modules[package])
    return module
