// The triangles around every vertex, built straight from the caller's
// triangle corners in one block (libigl's vertex-triangle adjacency).
#pragma once

#include <cstdint>
#include <vector>

#include "util/mesh_arrays.hpp"
#include "util/parallel.hpp"

namespace floodsum {

// The triangles naming vertex v are triangles[offsets[v] .. offsets[v + 1]),
// in no fixed order; a triangle that names v at several corners is listed
// that many times.
struct vertex_triangles {
    std::vector<std::uint64_t> offsets;  // n + 1
    fresh_vector<std::int32_t> triangles;
};

// The triangles of each of the mesh's n vertices. Reads the triangles only
// (3m corner values; none when m <= 0); n < 0 counts as 0.
// Throws bad_corner_error (util/errors.hpp) when a corner names no vertex,
// std::bad_alloc when memory runs out, stopped_error when
// the pool is stopped.
vertex_triangles build_vertex_triangles(const mesh_arrays& mesh, worker_pool& pool);

}  // namespace floodsum
