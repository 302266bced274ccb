"""The module under test is the built one: installed, or on PYTHONPATH.

`python3 -m pytest` run in python/ puts that folder first on sys.path, where
the package's sources (python/sorvel) would shadow the built module with no
compiled _sorvel in them; the folder is taken off the path again, so that the
tests run the same from the repository's root and from python/.
"""

import pathlib
import sys

import pytest

SOURCES = pathlib.Path(__file__).resolve().parents[1]
sys.path[:] = [entry for entry in sys.path if pathlib.Path(entry or ".").resolve() != SOURCES]

try:
    import sorvel  # noqa: F401
except ImportError as error:
    pytest.exit(f"the module sorvel is not built here ({error}): install it (README, \"Python\") or run "
                "scripts/python-test.sh", returncode=4)
