#!/usr/bin/env bash
# Installs what the tests need (Debian/Ubuntu, as root), then builds and runs
# every suite: the optimised build with the host tests, an AddressSanitizer
# and UndefinedBehaviorSanitizer build with the fuzzers, and a
# ThreadSanitizer build, then the platform suite (tools/test_platforms.sh).
# Ends with one line "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."

if [ "${FLOODSUM_SKIP_INSTALL:-0}" != 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y cmake make g++ clang libclang-rt-14-dev \
    libgtest-dev libbenchmark-dev octave liboctave-dev octave-parallel valgrind \
    pybind11-dev python3-pybind11 python3-numpy python3-venv python3-pytest python3-dev \
    python3-setuptools python3-wheel python3-build python3-distributed python3-dask python3-zarr python3-meshio \
    assimp-testmodels || exit 1
fi

# passed, failed, jobs; run_ctest, run_suite, build
source tools/test_counts.sh

echo "== optimised build (g++)"
build build -DCMAKE_BUILD_TYPE=Release && run_ctest build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (clang), with the fuzzers"
build build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLOODSUM_SANITIZE=address,undefined -DFLOODSUM_FUZZ=ON -DFLOODSUM_BENCH=OFF \
  && run_ctest build-asan -LE no_sanitizer

echo "== ThreadSanitizer build (clang)"
build build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLOODSUM_SANITIZE=thread -DFLOODSUM_BENCH=OFF \
  && run_ctest build-tsan -LE no_sanitizer -E fuzz

echo "== Windows x64 (MinGW-w64, under Wine) and Linux aarch64 (under qemu-aarch64)"
run_suite tools/test_platforms.sh

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
