#!/bin/sh
# Installs floodsum as a user would, into a fresh virtual environment made
# from PYTHON with the system's packages (numpy, pybind11, pytest, build),
# and runs pytest on the installed module. Everything it writes goes under
# WORK_DIR; the source tree stays as it was.
#   run_in_venv.sh PYTHON SOURCE_DIR WORK_DIR FROM [pytest arguments]
# FROM is the way floodsum reaches the environment:
#   sdist  python -m build --sdist makes the source archive, and pip builds
#          and installs the module from it, outside the source tree
#   wheel  pip wheel builds a wheel from the source tree, and pip installs it
set -eu
python=$1
source=$2
work=$3
from=$4
shift 4
rm -rf "$work/venv" "$work/setuptools" "$work/pycache" "$work/dist"
"$python" -m venv --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python
export PYTHONPYCACHEPREFIX="$work/pycache"
cd "$work"
# Only the system's packages are at hand: pip must not look for any online.
case $from in
  sdist)
    FLOODSUM_PYTHON_BUILD_DIR="$work/setuptools" "$venv_python" -m build --sdist --no-isolation \
      --outdir "$work/dist" "$source"
    "$venv_python" -m pip install --no-build-isolation --no-index --no-cache-dir \
      --disable-pip-version-check "$work"/dist/floodsum-*.tar.gz ;;
  wheel)
    FLOODSUM_PYTHON_BUILD_DIR="$work/setuptools" "$venv_python" -m pip wheel --no-build-isolation \
      --no-index --no-cache-dir --disable-pip-version-check --no-deps --wheel-dir "$work/dist" "$source"
    "$venv_python" -m pip install --no-index --no-cache-dir --disable-pip-version-check \
      "$work"/dist/floodsum-*.whl ;;
  *)
    echo "run_in_venv.sh: FROM must be sdist or wheel, not $from" >&2
    exit 2 ;;
esac
exec "$venv_python" -m pytest -p no:cacheprovider -ra "$@"
