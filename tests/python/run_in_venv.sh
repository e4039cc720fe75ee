#!/bin/sh
# Installs floodsum as a user would, into a fresh virtual environment made
# from PYTHON with the system's packages (numpy, pybind11, pytest), and runs
# the pytest suite on the installed module. Everything it writes goes under
# WORK_DIR; the source tree stays as it was.
#   run_in_venv.sh PYTHON SOURCE_DIR WORK_DIR [pytest arguments]
set -eu
python=$1
source=$2
work=$3
shift 3
rm -rf "$work/venv" "$work/setuptools" "$work/pycache"
"$python" -m venv --system-site-packages "$work/venv"
export FLOODSUM_PYTHON_BUILD_DIR="$work/setuptools" PYTHONPYCACHEPREFIX="$work/pycache"
# Only the system's packages are at hand: pip must not look for any online.
"$work/venv/bin/python" -m pip install --no-build-isolation --no-index --no-cache-dir \
  --disable-pip-version-check "$source"
cd "$work"
exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -ra "$source/tests/python" "$@"
