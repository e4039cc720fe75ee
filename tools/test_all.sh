#!/usr/bin/env bash
# Installs what the tests need (Debian/Ubuntu, as root), then builds and runs
# every suite: the optimised build with the host tests, an AddressSanitizer
# and UndefinedBehaviorSanitizer build with the fuzzers, and a
# ThreadSanitizer build, then the platform suite (tools/test_platforms.sh).
# Ends with one line "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."

# What every suite needs, the platform suite's included, installed once.
source tools/packages.sh
install_packages "${suite_packages[@]}" "${platform_packages[@]}" || exit 1
export FLOODSUM_SKIP_INSTALL=1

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
