// The mean length of a mesh's edges: the unit in which a distance can be
// given as so many edge lengths, taken over the edges that have one.
#pragma once

#include <cstdint>

#include "util/mesh_arrays.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

struct edge_length_mean {
    double mean = 0.0;         // the mean length of the finite edges (0 when there is none)
    std::int64_t finite = 0;   // edges whose two ends have finite coordinates
    std::int64_t edges = 0;    // all edges
};

// The mean length of the edges of the mesh's n vertices and m triangles (see
// mesh_arrays; floats are read as the doubles they convert to exactly, the
// normals are not read). An edge is a pair of distinct vertices that share a
// triangle, counted once however many triangles share it; only edges whose
// ends both have finite x, y and z count towards the mean. An edge (v, w)
// has the length sqrt((dx^2 + dy^2) + dz^2) of d = p_w - p_v. The lengths
// are added in a fixed order: the vertices are cut into blocks of 4096, each
// block's sum runs from +0.0 over its vertices v in ascending order and,
// for each, over its neighbours w > v in ascending order; the blocks' sums
// are then added from +0.0 in ascending order and divided by the count. So
// the mean has the same bits for any thread count. It may be infinite when
// the lengths' sum overflows.
//   run: the threads that may share the work and the stop check
// Throws bad_corner_error ("invalid vector<T> subscript") when a corner
// names no vertex, std::bad_alloc when memory runs out, stopped_error.
edge_length_mean mean_edge_length(const mesh_arrays& mesh, const run_options& run = {});

}  // namespace floodsum
