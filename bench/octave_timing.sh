#!/usr/bin/env bash
# Times floodsum in octave-cli against the same call in C++ on the benchmark
# meshes, and prints their ratio per case (the host's overhead).
#   bench/octave_timing.sh [BUILD_DIR]     (default: build)
# Needs BUILD_DIR/bench/floodsum_bench_cases (built with the benchmarks);
# builds the module afresh with build_floodsum, into a scratch folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
writer="$build/bench/floodsum_bench_cases"
if [ ! -x "$writer" ]; then
  echo "no $writer: build the benchmarks first (cmake --build $build)" >&2
  exit 1
fi
cases=$(mktemp -d)
trap 'rm -rf "$cases"' EXIT
octave-cli --no-history --no-init-file --eval \
  "addpath('$root/matlab'); build_floodsum('$cases')" >/dev/null
"$writer" "$cases"
# floodsum's progress lines go to standard output; the report to standard error.
octave-cli --no-history --no-init-file --eval \
  "addpath('$root/matlab'); addpath('$cases'); addpath('$root/bench'); octave_timing('$cases')" 2>&1 >/dev/null
