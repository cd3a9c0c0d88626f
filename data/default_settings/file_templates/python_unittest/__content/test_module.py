"""Tests for ..."""

import unittest


class TestSomething(unittest.TestCase):
    def setUp(self):
        pass

    def test_something(self):
        self.assertTrue(True)


if __name__ == "__main__":
    unittest.main()
