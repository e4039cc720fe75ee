# Sourced by the host timing scripts, with the build folder as $1 (default:
# build): sets root, build and writer (the case writer, which must have been
# built with the benchmarks), makes the scratch folder, removed on exit, and
# builds the Octave functions afresh into it with build_floodsum.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
writer="$build/bench/floodsum_bench_cases"
if [ ! -x "$writer" ]; then
  echo "no $writer: build the benchmarks first (cmake --build $build)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
octave-cli --no-history --no-init-file --eval \
  "addpath('$root/matlab'); build_floodsum('$scratch')" >/dev/null
