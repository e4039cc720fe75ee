#!/usr/bin/env bash
# Builds the Octave package floodsum-<version>.tar.gz in OUTPUT_DIR (default:
# the current directory) and prints its path. The version is the one in the
# file VERSION; the sources are the repository's own host/, mesh/ and patch/,
# copied into src/ with their layout, and the help text is matlab/floodsum.m.
#   bash package/make_package.sh [OUTPUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)

version=$(tr -d '[:space:]' < "$root/VERSION")
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "make_package.sh: VERSION holds '$version', not X.Y.Z" >&2
  exit 1
fi
# The package's date is that of the commit that last changed VERSION (today
# before it is committed), so that a rebuilt tarball has the same bytes.
date=$(git -C "$root" log -1 --format=%cs -- VERSION 2>/dev/null || true)
date=${date:-$(date -u +%F)}

name=floodsum-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg="$stage/$name"
mkdir -p "$pkg/inst/private" "$pkg/src"

sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$here/template/DESCRIPTION.in" > "$pkg/DESCRIPTION"
cp "$root/COPYING" "$here/template/INDEX" "$here/template/post_install.m" "$pkg/"
cp "$here/template/src/Makefile" "$pkg/src/"
# The modules' sources: the three host entries and the core's list, with the
# headers of their folders, in the repository's layout.
cp "$root/core_sources.txt" "$pkg/src/"
for file in host/floodsum_mex.cpp host/floodsum_tiles_mex.cpp \
            host/floodsum_vertex_normals_and_areas_mex.cpp $(grep -v '^#' "$root/core_sources.txt"); do
  mkdir -p "$pkg/src/$(dirname "$file")"
  cp "$root/$file" "$pkg/src/$file"
done
for dir in host mesh patch tile util; do
  cp "$root/$dir"/*.hpp "$pkg/src/$dir/"
done

# inst/floodsum.m: the help block of matlab/floodsum.m, without its pointer to
# build_floodsum (pkg install builds the package), and a body that runs only
# if the compiled floodsum.mex is missing.
{
  sed -n '/^%/!q; p' "$root/matlab/floodsum.m" | sed '/See also BUILD_FLOODSUM/,+1d'
  cat <<'BODY'

% This file holds the help text of floodsum.mex, which pkg install builds and
% puts on the path ahead of it; it runs only if that file is missing.
error('floodsum:notBuilt', ...
      'floodsum.mex is missing from the floodsum package: run pkg install again.');
BODY
} > "$pkg/inst/floodsum.m"

# inst/floodsum_tile_plan.m likewise, and the m-code of floodsum_tiled with
# its private functions.
{
  sed -n '/^%/!q; p' "$root/matlab/floodsum_tile_plan.m"
  cat <<'BODY'

% This file holds the help text of floodsum_tile_plan.mex, which pkg install
% builds and puts on the path ahead of it; it runs only if that file is missing.
error('floodsum:notBuilt', ...
      'floodsum_tile_plan.mex is missing from the floodsum package: run pkg install again.');
BODY
} > "$pkg/inst/floodsum_tile_plan.m"
# inst/floodsum_vertex_normals_and_areas.m likewise.
{
  sed -n '/^%/!q; p' "$root/matlab/floodsum_vertex_normals_and_areas.m" | sed 's/, BUILD_FLOODSUM\././'
  cat <<'BODY'

% This file holds the help text of floodsum_vertex_normals_and_areas.mex,
% which pkg install builds and puts on the path ahead of it; it runs only if
% that file is missing.
error('floodsum:notBuilt', ...
      'floodsum_vertex_normals_and_areas.mex is missing from the floodsum package: run pkg install again.');
BODY
} > "$pkg/inst/floodsum_vertex_normals_and_areas.m"
for m_file in floodsum_tiled floodsum_tiles floodsum_tile_sums floodsum_stitch; do
  cp "$root/matlab/$m_file.m" "$pkg/inst/"
done
cp "$root"/matlab/private/*.m "$pkg/inst/private/"

epoch=$(date -u -d "$date" +%s)
tar -C "$stage" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    -cf - "$name" | gzip -n -9 > "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
