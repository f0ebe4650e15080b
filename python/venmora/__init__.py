"""venmora: dependency-graph analysis for services and data infrastructure."""

from venmora import _core
from venmora._core import *  # noqa: F401,F403

__version__ = _core.__version__
__all__ = list(_core.__all__)
