// The triangles around every vertex, built straight from the caller's
// triangle corners in one block (libigl's vertex-triangle adjacency).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/mesh_arrays.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// The triangles naming vertex v are triangles[begin(v) .. end(v)), in no
// fixed order; a triangle that names v at several corners is listed that
// many times. The offsets are 32-bit when the table has fewer than 2^32
// entries (offsets32 holds n + 1 of them and offsets64 is empty), 64-bit
// otherwise.
struct vertex_triangles {
    std::vector<std::uint32_t> offsets32;
    std::vector<std::uint64_t> offsets64;
    uninitialised_vector<std::int32_t> triangles;

    std::uint64_t begin(std::size_t v) const {
        return offsets64.empty() ? offsets32[v] : offsets64[v];
    }
    std::uint64_t end(std::size_t v) const { return begin(v + 1); }
};

// The triangles of each of the mesh's n vertices. Reads the triangles only
// (3m corner values).
//   wide_from: tables of at least this many entries get 64-bit offsets
//     (only tests pass anything but the default)
// Throws bad_corner_error (util/errors.hpp) when a corner names no vertex,
// std::bad_alloc when memory runs out, stopped_error when
// the pool is stopped.
vertex_triangles build_vertex_triangles(const mesh_arrays& mesh, worker_pool& pool,
                                        std::uint64_t wide_from = std::uint64_t{1} << 32);

}  // namespace floodsum
