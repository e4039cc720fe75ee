#!/usr/bin/env bash
# Builds the Octave package floodsum-<version>.tar.gz in OUTPUT_DIR (default:
# the current directory) and prints its path. The version is the one in the
# file VERSION; the sources are the repository's own host/, io/, mesh/,
# patch/, tile/ and util/, with the number parser that third_party/ carries,
# copied into src/ with their layout, and the help texts are matlab/'s.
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
cp "$root/COPYING" "$here/template/INDEX" "$pkg/"
cp "$here/template/src/Makefile" "$pkg/src/"
# The compiled functions, each built from host/NAME_mex.cpp; post_install
# puts each one's help text beside it.
entries="floodsum floodsum_tile_plan floodsum_tile floodsum_vertex_normals_and_areas floodsum_read_mesh"
quoted=$(for entry in $entries; do printf "'%s', " "$entry"; done)
sed -e "s/@ENTRIES@/${quoted%, }/" "$here/template/post_install.m" > "$pkg/post_install.m"
# The modules' sources: the host entries and the core's list, with the
# headers of their folders, in the repository's layout.
cp "$root/core_sources.txt" "$pkg/src/"
for file in $(for entry in $entries; do echo "host/${entry}_mex.cpp"; done) $(grep -v '^#' "$root/core_sources.txt"); do
  mkdir -p "$pkg/src/$(dirname "$file")"
  cp "$root/$file" "$pkg/src/$file"
done
for dir in host io mesh patch tile util; do
  cp "$root/$dir"/*.hpp "$pkg/src/$dir/"
done
# The number parser of the mesh readers, with its licence.
mkdir -p "$pkg/src/third_party/fast_float"
cp "$root/third_party/README.md" "$pkg/src/third_party/"
cp "$root"/third_party/fast_float/* "$pkg/src/third_party/fast_float/"

# inst/NAME.m for each compiled function: the help block of matlab/NAME.m,
# without floodsum's pointer to build_floodsum (pkg install builds the
# package), and a body that runs only if the compiled NAME.mex is missing.
for entry in $entries; do
  {
    sed -n '/^%/!q; p' "$root/matlab/$entry.m" | sed -e '/See also BUILD_FLOODSUM/,+1d' -e 's/, BUILD_FLOODSUM\././'
    cat <<BODY

% This file holds the help text of $entry.mex, which pkg install builds and
% puts on the path ahead of it; it runs only if that file is missing.
error('floodsum:notBuilt', ...
      '$entry.mex is missing from the floodsum package: run pkg install again.');
BODY
  } > "$pkg/inst/$entry.m"
done
# The m-code of floodsum_tiled, with its private functions.
for m_file in floodsum_tiled floodsum_tiles floodsum_tile_sums floodsum_stitch; do
  cp "$root/matlab/$m_file.m" "$pkg/inst/"
done
cp "$root"/matlab/private/*.m "$pkg/inst/private/"

epoch=$(date -u -d "$date" +%s)
tar -C "$stage" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    -cf - "$name" | gzip -n -9 > "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
