#!/usr/bin/env bash
# Times floodsum.patch_areas in Python against the same call in Octave and in
# C++ on the cases of bench/octave_timing.sh (generated grids, and the bunny
# subdivided five times, numbered as subdivision leaves it and at random),
# and prints the ratios of one run.
#   bench/python_timing.sh [BUILD_DIR]     (default: build)
# Needs BUILD_DIR/bench/floodsum_bench_cases (built with the benchmarks),
# octave-cli and Debian's /usr/bin/python3 with python3-venv, python3-numpy,
# python3-pybind11 and python3-dev. Builds the Octave function afresh with
# build_floodsum and installs the Python module with pip into a fresh
# virtual environment, both in a scratch folder.
set -euo pipefail
source "$(dirname "$0")/timing_setup.sh"
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
FLOODSUM_PYTHON_BUILD_DIR="$scratch/setuptools" "$scratch/venv/bin/pip" install -q \
  --no-build-isolation --no-index --disable-pip-version-check "$root"
"$writer" "$scratch/cases"
# floodsum's progress lines go to standard output, octave_timing's report to
# standard error.
octave-cli --no-history --no-init-file --eval \
  "addpath('$scratch'); addpath('$root/bench'); octave_timing('$scratch/cases')" \
  2>"$scratch/octave.txt" >/dev/null
cat "$scratch/octave.txt"
"$scratch/venv/bin/python" "$root/bench/python_timing.py" "$scratch/cases" "$scratch/octave.txt"
