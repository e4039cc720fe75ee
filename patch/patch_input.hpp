// Preparation of a patch-area call: from the arrays a caller holds to what
// the flood walks on, with the walk chosen for them. Knows nothing of any
// host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mesh/ring_table.hpp"
#include "patch/flood_worker.hpp"
#include "patch/vertex_sources.hpp"
#include "util/mesh_arrays.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// How the flood numbers the vertices internally. The sums have the same bits
// either way: only memory locality differs.
enum class vertex_numbering {
    automatic,  // spatial where the caller's numbering is not local
    callers,    // the caller's own
    spatial,    // spatial_order's
};

// Settings that force one path of a call, for the tests and benchmarks that
// must reach each; a host leaves them as they are, and the call chooses.
struct flood_tuning {
    vertex_numbering numbering = vertex_numbering::automatic;  // preparation
    // Seeds a worker claims at a time; 0 chooses. A given size also starts
    // a worker for every chunk, up to the threads, however small the call.
    std::int32_t chunk_seeds = 0;
};

// Where the flood reads the vertices' positions and normals.
enum class vertex_reads {
    columns,  // the caller's 3 x n doubles, in place (patch_input::columns)
    records,  // records of the input's own (patch_input::vertices)
};

// What the flood walks on, in the flood's numbering, and how.
struct patch_input {
    std::size_t vertex_count = 0;
    vertex_reads reads = vertex_reads::columns;
    // As met where the rings' order is the flood's numbering, by layer
    // where the mesh was renumbered (the rings keep the caller's order,
    // which differs from vertex to vertex).
    walk_kind walk = walk_kind::as_met;
    // Reading records: each vertex's position and normal, in the flood's
    // numbering; else empty.
    uninitialised_vector<patch_vertex> vertices;
    // Reading columns: the caller's 3 x n positions and normals, which must
    // then outlive the input.
    column_source columns{nullptr, nullptr};
    // The rings in the flood's numbering; walking by layer, with their
    // near_rings for visited_window::near.
    ring_table rings;
    // The caller's index of flood vertex i; empty when the flood uses the
    // caller's numbering.
    uninitialised_vector<std::int32_t> old_of_new;
};

// Position and normal of flood vertex i < input.vertex_count, wherever
// the input holds them.
inline patch_vertex vertex_of(const patch_input& input, std::int32_t i) {
    if (input.reads == vertex_reads::records) return input.vertices[static_cast<std::size_t>(i)];
    return patch_vertex{input.columns.position(i), input.columns.normal(i)};
}

// Builds the input of compute_patch_areas from the caller's arrays (see
// mesh_arrays), on the threads of `run`. When the flood keeps the caller's
// numbering and its positions and normals are doubles, the input reads
// those two arrays in place, which must then outlive it; otherwise it holds
// records of its own and keeps nothing of the caller's. Reads exactly 3n +
// 3m + 3n values.
// Throws bad_corner_error (util/errors.hpp) when a corner names no vertex;
// std::bad_alloc when memory runs out; stopped_error when the
// stop check asks for it. Nothing is left allocated after any of them.
patch_input prepare_patch_input(const mesh_arrays& mesh, const run_options& run = {},
                                const flood_tuning& tuning = {});

// The same on `pool`, the one pool of a call that also runs its flood
// (made with call_threads and the caller's stop check), so that a call
// starts its threads once; a mesh too small to gain from them is prepared
// on the calling thread alone.
patch_input prepare_patch_input(const mesh_arrays& mesh, worker_pool& pool,
                                const flood_tuning& tuning = {});

}  // namespace floodsum
