// The 1-rings of all vertices in one block, built straight from the
// caller's triangle corners: what the patch flood walks on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/vertex_order.hpp"
#include "util/mesh_arrays.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// The neighbours of vertex v are neighbours[begin(v) .. end(v)). The
// offsets are 32-bit when the table has fewer than 2^32 entries (offsets32
// holds n + 1 of them and offsets64 is empty), 64-bit otherwise.
struct ring_table {
    uninitialised_vector<std::uint32_t> offsets32;
    uninitialised_vector<std::uint64_t> offsets64;
    uninitialised_vector<std::int32_t> neighbours;
    // The most entries of any one ring (0 for a table of no vertex).
    std::uint64_t longest_ring = 0;
    // Where add_near_rings has run: bit v % 64 of word v / 64 set when every
    // neighbour w of v lies within the distance it was given of v, |w - v|
    // < near; else empty.
    uninitialised_vector<std::uint64_t> near_rings;

    std::size_t vertex_count() const {
        const std::size_t offsets = offsets64.empty() ? offsets32.size() : offsets64.size();
        return offsets == 0 ? 0 : offsets - 1;
    }
    std::uint64_t begin(std::size_t v) const {
        return offsets64.empty() ? offsets32[v] : offsets64[v];
    }
    std::uint64_t end(std::size_t v) const { return begin(v + 1); }
};

// How the build sorts each vertex's candidate neighbours: `automatic` takes
// avx2 where the processor runs it, else scalar; the others exist so that
// tests can force each path.
enum class row_sort {
    automatic,
    scalar,  // insertion sort, any processor
    avx2,    // a sorting network in AVX2 lanes (x86-64 with AVX2, found at run time)
};

// The row sorts this build runs on this processor, `scalar` first; never
// `automatic`.
std::vector<row_sort> row_sorts_here();

// The 1-ring of each of the mesh's n vertices over its m triangles: every
// vertex that shares a triangle with v, once, without v itself, in ascending
// order of the caller's indices; exactly what mesh::get_vertex_ring(v, 1,
// ...) lists for a mesh of the same triangles, with its longest_ring (and
// no near_rings). Reads the triangles only.
//   order: if given, the table is in its new numbering: row i is the ring
//     of vertex old_of_new[i] and lists new indices, still sorted by the
//     caller's ones. If null, the caller's numbering.
//   wide_from: tables of at least this many entries get 64-bit offsets
//     (only tests pass anything but the default)
//   sort: how the rows are sorted (the table is the same for each)
// Reads exactly 3m corner values.
// Throws bad_corner_error (util/errors.hpp) when a corner names no vertex,
// std::bad_alloc when memory runs out, stopped_error when the pool is
// stopped, std::invalid_argument when `sort` does not run here.
ring_table build_ring_table(const mesh_arrays& mesh, const vertex_order* order, worker_pool& pool,
                            std::uint64_t wide_from = std::uint64_t{1} << 32,
                            row_sort sort = row_sort::automatic);

// Fills rings.near_rings for the distance `near` (at least 1), on `pool`.
// Throws std::bad_alloc, or stopped_error when the pool is stopped; the
// table is then as it was.
void add_near_rings(ring_table& rings, std::uint32_t near, worker_pool& pool);

}  // namespace floodsum
