# The Debian packages the tests need, named once. Sourced by
# tools/test_all.sh (every suite: both lists) and tools/test_platforms.sh
# (the platform suite alone); .ci/run installs them through test_all.sh.

# The optimised and sanitizer builds: the compilers and clang's sanitizer
# runtimes, GoogleTest and Google Benchmark, Octave with mkoctfile,
# valgrind, what the Python tests build and run with (venv, numpy,
# pybind11, pytest, build, dask.distributed, meshio) and the mesh files
# the readers' tests read.
suite_packages=(
  cmake make g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
  octave liboctave-dev valgrind
  pybind11-dev python3-pybind11 python3-numpy python3-venv python3-pytest python3-dev
  python3-setuptools python3-wheel python3-build python3-distributed python3-dask python3-meshio
  assimp-testmodels
)
# The platform suite: GoogleTest's source (cross-built for each platform),
# the MinGW-w64 and aarch64 cross compilers, Wine and qemu to run what they
# build, and Octave for build_floodsum as MATLAB runs it.
platform_packages=(
  cmake make googletest mingw-w64 wine wine64 g++-aarch64-linux-gnu qemu-user octave
)

# Installs the packages named (Debian/Ubuntu, as root), after refreshing
# the package lists; does nothing when FLOODSUM_SKIP_INSTALL=1.
install_packages() {
  if [ "${FLOODSUM_SKIP_INSTALL:-0}" = 1 ]; then
    return 0
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update && apt-get install -y "$@"
}
