#!/usr/bin/env python3
"""Script description."""


def main():
    pass


if __name__ == "__main__":
    main()
