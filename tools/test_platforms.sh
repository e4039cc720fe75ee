#!/usr/bin/env bash
# The platform suite: floodsum and its C++ tests built for Windows x64
# (MinGW-w64, every runtime linked in) and run under Wine, and built for
# Linux aarch64 and run under qemu-aarch64; GoogleTest is cross-built for
# each from the source Debian's googletest package ships. The Windows tree
# also builds the modules as build_floodsum does in MATLAB with MinGW-w64,
# in Octave (tests/octave/test_option_file_build.m). Installs what it needs
# first (Debian/Ubuntu, as root) unless FLOODSUM_SKIP_INSTALL=1.
# Everything goes to build-platforms/. Ends with one line
# "platforms: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."

source tools/packages.sh
install_packages "${platform_packages[@]}" || exit 1

# passed, failed, jobs; run_ctest, build
source tools/test_counts.sh
root=build-platforms

# A Wine prefix of its own, made once, and one Wine server kept running
# for all the tests rather than one started for each program.
export WINEPREFIX=$PWD/$root/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
mkdir -p "$root"
"$wine" wineboot --init >/dev/null 2>&1 || echo "wineboot failed"
"$wineserver" -p

# GoogleTest for platform $1 with toolchain file $2, installed into
# $root/googletest-$1.
build_googletest() {
  cmake -S /usr/src/googletest -B "$root/googletest-$1-build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$2" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$PWD/$root/googletest-$1" \
    && cmake --build "$root/googletest-$1-build" -j"$jobs" && cmake --install "$root/googletest-$1-build"
}

for platform in windows:windows-x86_64-mingw.cmake aarch64:linux-aarch64.cmake; do
  name=${platform%%:*}
  toolchain=${platform#*:}
  echo "== $name ($toolchain)"
  if ! build_googletest "$name" "$toolchain" >"$root/googletest-$name.log" 2>&1; then
    cat "$root/googletest-$name.log"
    echo "GoogleTest for $name failed to build"
    failed=$((failed + 1))
    continue
  fi
  build "$root/$name" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$toolchain" \
    -DGTest_DIR="$PWD/$root/googletest-$name/lib/cmake/GTest" && run_ctest "$root/$name"
done

"$wineserver" -k
echo "platforms: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
