# -*- coding: utf-8 -*-
import os
from .util import helper as h

@property
def top(a, b=None):
    """Doc string
    over two lines."""
    return a @ b  # matrix product


class Item(Base, metaclass=Meta):
    count = 0x1F + 42

    @staticmethod
    async def fetch(self, url: str) -> bytes:
        data = rb'\x00' + f"{url!r}" + u'it\'s'
        await other(len(data), [1, 2,
                                3])
        if data:
            print("open
        nonlocal_x = True
	# a tab-indented comment closes nothing

    def later(self):
        pass
x = café + ''' never closed
def still_string(): pass
