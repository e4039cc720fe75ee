// Renumbering the vertices of a mesh for memory locality: vertices close in
// space get close indices, so that a flood over a patch reads few cache
// lines whatever order the caller's file had.
#pragma once

#include <cstdint>

#include "util/arrays.hpp"
#include "util/mesh_arrays.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// A renumbering of n vertices, stated in both directions:
// old_of_new[i] is the caller's index of the vertex numbered i, and
// new_of_old[old_of_new[i]] == i.
struct vertex_order {
    uninitialised_vector<std::int32_t> old_of_new;
    uninitialised_vector<std::int32_t> new_of_old;
};

// The vertices along a Morton (Z-order) curve through the bounding cube of
// their finite coordinates, 128 cells along its side. Vertices that share a cell
// keep the caller's order among themselves; a vertex with a non-finite
// coordinate counts as lying in the first cell.
//   vertices: 3 x n values (n >= 0), column-major (x, y, z per column)
// Throws std::bad_alloc, or stopped_error when the pool is stopped.
vertex_order spatial_order(const real_array& vertices, std::int32_t n, worker_pool& pool);

// Whether a flood over the caller's own numbering is likely to read memory
// about as locally as over spatial_order's: true for meshes small enough to
// stay in cache, and for those whose sampled triangles mostly join vertices
// with nearby indices. Looks at no more than a few thousand triangles (and
// at nothing else of the mesh); a corner that names no vertex is ignored
// here.
bool numbering_is_local(const mesh_arrays& mesh);

}  // namespace floodsum
