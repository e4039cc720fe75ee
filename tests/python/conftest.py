"""Shared set-up of the Python tests.

The tests import the installed floodsum, never the source folder. Some
need what the CMake build makes, named by environment variables that the
CTest registration sets; without them those tests are skipped:
  FLOODSUM_CASE_DIR    case files written by write_cases (meshes with the
                       plain C++ flood's sums)
  FLOODSUM_OCTAVE_DIR  the folder holding floodsum.mex for octave-cli
  OCTAVE_CLI           octave-cli (default: the one on PATH)
"""

import os
import pathlib
import shutil
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python" / "examples"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))


@pytest.fixture(scope="session")
def case_dir():
    path = os.environ.get("FLOODSUM_CASE_DIR")
    if not path or not os.path.isdir(path):
        pytest.skip("FLOODSUM_CASE_DIR names no folder of write_cases files")
    return pathlib.Path(path)


@pytest.fixture(scope="session")
def octave():
    """(octave-cli, module folder), or skip."""
    module_dir = os.environ.get("FLOODSUM_OCTAVE_DIR")
    octave_cli = os.environ.get("OCTAVE_CLI") or shutil.which("octave-cli")
    if not octave_cli or not module_dir or not os.path.isfile(os.path.join(module_dir, "floodsum.mex")):
        pytest.skip("no octave-cli, or FLOODSUM_OCTAVE_DIR holds no floodsum.mex")
    return octave_cli, module_dir
