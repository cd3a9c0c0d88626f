/*
 * Supplies a fixed Python module as text, with a docstring, decorators, classes, numbers and
 * several kinds of strings for a highlighter to colour.
 */
#include "Dialogs/uSampleCode.h"

// The text is never run here, but it is a complete program. Without a stock.json, tea goes from 12
// to 4 and honey stays at 2, so the total is 4 * 3.5 + 2 * 6.0 = 26.00 and both are to be ordered
// again.
QString SampleCode()
{
    // The raw string ends only at its PY delimiter, so the quotes inside need no escaping. Line
    // breaks and indentation are part of the text, which starts right after the parenthesis to
    // avoid an empty first line.
    return QStringLiteral(R"PY("""Inventory of a small shop.

Keeps the items on the shelves, what they cost and how many are left,
and prints a report of what should be ordered again.
"""
import json
import os
from dataclasses import dataclass, field

LOW_STOCK = 5
CURRENCY = "EUR"


@dataclass
class Item:
    """One kind of goods on the shelves."""

    name: str
    price: float
    count: int = 0
    tags: list = field(default_factory=list)

    def value(self):
        return self.price * self.count

    def is_low(self, limit=LOW_STOCK):
        # Nothing left counts as low as well.
        return self.count <= limit


class Inventory:
    """The items of the shop, by name."""

    def __init__(self):
        self._items = {}

    def add(self, item):
        if item.name in self._items:
            raise KeyError("already stocked: %s" % item.name)
        self._items[item.name] = item

    def take(self, name, count=1):
        item = self._items[name]
        if count > item.count:
            raise ValueError(f"only {item.count} {name} left")
        item.count -= count
        return item

    def total(self):
        return sum(item.value() for item in self._items.values())

    def to_order(self):
        return sorted(i.name for i in self._items.values() if i.is_low())

    def save(self, path):
        with open(path, "w", encoding="utf-8") as f:
            json.dump({n: vars(i) for n, i in self._items.items()}, f, indent=2)


def load(path):
    shop = Inventory()
    if not os.path.exists(path):
        return shop
    with open(path, encoding="utf-8") as f:
        for name, data in json.load(f).items():
            shop.add(Item(**data))
    return shop


def report(shop):
    print("Total value: %.2f %s" % (shop.total(), CURRENCY))
    for name in shop.to_order():
        print("  order again:", name)


if __name__ == "__main__":
    shop = load("stock.json")
    shop.add(Item("tea", 3.5, 12, ["drinks"]))
    shop.add(Item("honey", 6.0, 2))
    shop.take("tea", 8)
    report(shop)
)PY");
}
