// Spatial tiles of a mesh that can be computed apart: a tile owns the seeds
// in its box and holds every vertex that the flood of one of those seeds can
// admit, with all of that vertex's triangles and their corners. A patch-area
// call on a tile then gives its seeds exactly the bits of a call on the
// whole mesh (why: patch/gates.hpp). Knows nothing of any host.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/box.hpp"
#include "util/mesh_arrays.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

struct tile {
    // Zero-based vertex numbers of the whole mesh, ascending: vertex i of
    // the tile is vertex vertex_ids[i] of the mesh.
    std::vector<std::int32_t> vertex_ids;
    // Positions in `vertex_ids` of the vertices whose sums this tile answers
    // for, ascending. Over all tiles of a plan every vertex is a seed once.
    std::vector<std::int32_t> seeds;
    // The tile's triangles, three corners each, as zero-based positions in
    // `vertex_ids`; they are those of the whole mesh that touch a vertex
    // the tile can admit, in the whole mesh's order.
    std::vector<std::int32_t> triangles;
};

struct tile_plan {
    // True when tiling would gain nothing (one tile would hold the whole
    // mesh): `tiles` is then empty and one plain call gives every sum.
    bool whole = false;
    std::vector<tile> tiles;
};

// Cuts the mesh into about `wanted` tiles of nearly equal seed counts (boxes
// of a grid over the finite positions, split in halves along their longest
// side), plus one tile for the seeds with a coordinate that is not finite,
// if there are any. Each tile holds what the flood of its seeds can admit,
// as build_tiles (tile/tile_builder.hpp) finds it and patch/gates.hpp shows
// to be enough; the tile of non-finite seeds is found with both gates
// (which is why the plan needs the normals and dot_thresh).
// Returns a whole plan when wanted <= 1, n == 0, max_dist^2 is NaN or
// infinite, every pair of finite positions passes the distance gate, or one
// tile would hold every vertex.
// Every corner is checked first, whatever the plan: throws
// bad_corner_error (util/errors.hpp) when one names no vertex, as preparing
// a call would. Throws std::bad_alloc when memory runs
// out, stopped_error when the stop check asks for it; every thread has
// stopped by then.
tile_plan plan_tiles(const mesh_arrays& mesh, double dot_thresh, double max_dist,
                     std::int32_t wanted, const run_options& run = {});

// Whether a plan of n positions (measured as `extent`) into about `wanted`
// tiles would be whole, for want of anything to cut: n == 0, wanted <= 1,
// max_dist^2 NaN or infinite, or every pair of finite positions passing the
// distance gate (when any position is finite). plan_tiles decides by it
// before it cuts, and so does floodsum.dask.
bool plan_is_whole(const position_extent& extent, std::int32_t n, double max_dist, std::int32_t wanted);

}  // namespace floodsum
