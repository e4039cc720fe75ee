#!/usr/bin/env bash
# Times floodsum in octave-cli against the same call in C++ on the benchmark
# meshes, and prints their ratio per case (the host's overhead).
#   bench/octave_timing.sh [BUILD_DIR]     (default: build)
# Needs BUILD_DIR/bench/floodsum_bench_cases (built with the benchmarks);
# builds the module afresh with build_floodsum, into a scratch folder.
set -euo pipefail
source "$(dirname "$0")/timing_setup.sh"
cases=$scratch
"$writer" "$cases"
# floodsum's progress lines go to standard output; the report to standard error.
octave-cli --no-history --no-init-file --eval \
  "addpath('$root/matlab'); addpath('$cases'); addpath('$root/bench'); octave_timing('$cases')" 2>&1 >/dev/null
