__all__ = [
from . import (
import
from
class
def
x =