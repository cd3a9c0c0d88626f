"""A module touching every construct the outline reads."""
from __future__ import annotations
import os.path as p, sys
from . import sibling
from ..pkg.sub import (a,
    b as c)
from m import *

__all__ = ['Base',
           'Derived']


class Base(object, metaclass=Meta):
    r'''Doc.'''
    count: int = 0

    def __init__(self, value, *args, key=None, **kw) -> None:
        self.value = value
        self.items: list[int] = []

    @property
    async def print(self):
        await self.exec()
        return f"{self.value!r}"


def outer():
    if True:
        def inner(x): return x
        y = lambda: (yield)
    else:
        pass
    z = [1,
         2]; w = 3
    return inner(z) + \
        w


match command:
    case [x, y]:
        pass
