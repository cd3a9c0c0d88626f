"""Package description."""
