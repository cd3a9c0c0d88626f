"""Tests of the application package; run them with: python3 -m unittest"""

import unittest

from app import __main__ as app_main


class TestApp(unittest.TestCase):
    def test_main_runs(self):
        app_main.main()


if __name__ == "__main__":
    unittest.main()
