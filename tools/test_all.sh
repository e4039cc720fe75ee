#!/usr/bin/env bash
# Installs what the tests need (Debian/Ubuntu, as root), then builds and runs
# every suite: the optimised build with the host tests, an AddressSanitizer
# and UndefinedBehaviorSanitizer build with the fuzzers, and a
# ThreadSanitizer build. Ends with one line "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

if [ "${FLOODSUM_SKIP_INSTALL:-0}" != 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y cmake make g++ clang libclang-rt-14-dev \
    libgtest-dev libbenchmark-dev octave liboctave-dev octave-parallel valgrind \
    pybind11-dev python3-pybind11 python3-numpy python3-venv python3-pytest python3-dev \
    python3-setuptools python3-wheel python3-build python3-distributed python3-dask python3-meshio \
    assimp-testmodels || exit 1
fi

passed=0
failed=0
# Runs ctest in build dir $1 with the remaining arguments and adds its counts.
run_ctest() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log"
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    echo "no test summary from $dir"
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

# Configures and builds dir $1 with the remaining cmake arguments; a build
# that fails counts as one failed test.
build() {
  local dir=$1
  shift
  if cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j"$jobs"; then
    return 0
  fi
  echo "build of $dir failed"
  failed=$((failed + 1))
  return 1
}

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

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
