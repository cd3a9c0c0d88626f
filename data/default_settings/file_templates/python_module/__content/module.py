"""Module description."""
