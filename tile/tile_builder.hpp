// The tiles of a seed partition: each tile's seeds, every vertex that the
// flood of one of them can admit, and all of those vertices' triangles.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/vertex_triangles.hpp"
#include "tile/partition.hpp"
#include "tile/tiles.hpp"
#include "util/mesh_arrays.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// Tile k of `partition`, for every k, in order. A tile of finite seeds holds
// its seeds, then every vertex that shares a triangle with a vertex already
// held and that can pass the distance gate against some point of its seeds'
// box (box_distance2 against r2 = max_dist^2); the tile of the seeds with a
// coordinate that is not finite holds their patches, flooded with both
// gates as the whole call floods them. Each also holds every triangle of
// every vertex it can admit, and those triangles' corners.
//   triangles: build_vertex_triangles' table of the mesh, whose corners all
//     name vertices
// Throws std::bad_alloc when memory runs out, stopped_error when the pool is
// stopped (some tiles are then incomplete).
std::vector<tile> build_tiles(const mesh_arrays& mesh, const vertex_triangles& triangles,
                              const seed_partition& partition, double dot_thresh, double r2,
                              worker_pool& pool);

}  // namespace floodsum
