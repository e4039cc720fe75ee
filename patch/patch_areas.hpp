// Per-vertex patch areas: from the arrays a caller holds to one summed area
// per vertex. Knows nothing of any host: the host hands in its arrays, its
// thread setting, a stop check and a progress writer.
#pragma once

#include <cstdint>
#include <functional>

#include "mesh/ring_table.hpp"
#include "patch/flood_step.hpp"
#include "util/arrays.hpp"
#include "util/mesh_arrays.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// Writes "<percent>%" and std::endl to std::cout, in the stream's state.
void write_progress_line(double percent);

// How the flood numbers the vertices internally. The sums have the same bits
// either way: only memory locality differs.
enum class vertex_numbering {
    automatic,  // spatial where the caller's numbering is not local
    callers,    // the caller's own
    spatial,    // spatial_order's
};

struct call_options {
    // Threads that may share the work (0 counts as 1). Calls too small to
    // gain from a thread run on the calling thread alone.
    unsigned threads = 1;
    vertex_numbering numbering = vertex_numbering::automatic;  // preparation
    // Seeds a worker claims at a time; 0 chooses. A given size also starts
    // a worker for every chunk, up to `threads`, however small the call.
    std::int32_t chunk_seeds = 0;
    // Polled on the calling thread about every 10 ms while work runs and as
    // each pass of it ends (after the progress lines due by then); once it
    // returns true the call ends with stopped_error. Empty: never.
    std::function<bool()> stop_requested;
    // Called on the calling thread with s * 100.0 / n for s = 0, 1000, 2000,
    // ..., in order, as the flood reaches those seeds. Empty: no progress.
    std::function<void(double)> progress = write_progress_line;
};

// What the flood walks on, in the flood's numbering.
struct patch_input {
    std::size_t vertex_count = 0;
    // Position and normal of each vertex in one record, in the flood's
    // numbering; empty when the flood reads the caller's own in place.
    uninitialised_vector<patch_vertex> vertices;
    // When `vertices` is empty: the caller's 3 x n positions and normals,
    // read in place, so they must outlive the input.
    column_source columns{nullptr, nullptr};
    ring_table rings;
    // The caller's index of flood vertex i; empty when the flood uses the
    // caller's numbering.
    uninitialised_vector<std::int32_t> old_of_new;
    // Where renumbered: bit i % 64 of word i / 64
    // set when the ring of flood vertex i is near it (ring_is_near,
    // patch/flood_step.hpp); else empty.
    uninitialised_vector<std::uint64_t> near_rings;
};

// Bit v % 64 of word v / 64 set for each vertex v of `rings` whose ring is
// near it (ring_is_near, patch/flood_step.hpp), as patch_input::near_rings
// holds them; computed on `pool`. Throws std::bad_alloc, or stopped_error
// when the pool is stopped.
uninitialised_vector<std::uint64_t> near_ring_bits(const ring_table& rings, worker_pool& pool);

// Position and normal of flood vertex i < input.vertex_count, wherever
// the input holds them.
inline patch_vertex vertex_of(const patch_input& input, std::int32_t i) {
    if (!input.vertices.empty()) return input.vertices[static_cast<std::size_t>(i)];
    return patch_vertex{input.columns.position(i), input.columns.normal(i)};
}

// Builds the input of compute_patch_areas from the caller's arrays (see
// mesh_arrays). When the flood keeps the caller's numbering and its
// positions and normals are doubles, the input points at those two arrays, which must then outlive it; otherwise
// it holds records of its own and keeps nothing of the caller's. Reads
// exactly 3n + 3m + 3n values.
// Throws bad_corner_error (util/errors.hpp) when a corner names no vertex;
// std::bad_alloc when memory runs out; stopped_error when the
// stop check asks for it. Nothing is left allocated after any of them.
patch_input prepare_patch_input(const mesh_arrays& mesh, const call_options& options = {});

// The same on `pool`, the one pool of a call that also runs its flood
// (made with call_threads and the options' stop check), so that a call
// starts its threads once; a mesh too small to gain from them is prepared
// on the calling thread alone.
patch_input prepare_patch_input(const mesh_arrays& mesh, worker_pool& pool,
                                const call_options& options);

// The threads of the one pool that prepare_patch_input and
// compute_patch_areas share in a call on `mesh` with `options`: as many as
// the larger of the two stages gains from, none for a small call.
unsigned call_threads(const mesh_arrays& mesh, const call_options& options);

// Whether a flood of `input` on `workers` workers marks what it visits with
// a 16-bit stamp per vertex and worker (no clearing after a seed) rather
// than with a window of stamps around the seed and a bit per vertex beyond
// it (visited_window): only where it reads the caller's arrays in place, in
// their own numbering, whose 48 B/vertex of records not built pay for the
// stamps of up to 24 workers.
bool flood_uses_stamps(const patch_input& input, unsigned workers);

// Summed area of every vertex's patch: out[i] for the caller's vertex i,
// i < n, n being input.vertex_count; reads area_data[0 .. n).
// The patch of seed s is s and every vertex joined to it by a chain of mesh
// neighbours each of which passes two gates against s itself:
//   ((ps.x-pw.x)^2 + (ps.y-pw.y)^2) + (ps.z-pw.z)^2 <= max_dist^2, and
//   (nw.y*ns.y + nw.x*ns.x) + nw.z*ns.z > dot_thresh.
// Areas are added to +0.0 in breadth-first order, each ring in ascending
// order of the caller's indices, so the bits of every sum are fixed,
// whatever the threads, the chunks and the internal numbering.
// Throws std::bad_alloc when memory runs out, stopped_error when the stop
// check asks for it (both after every worker has stopped; `out` is then
// partly written); std::invalid_argument, writing nothing, when the input's
// parts differ in size.
void compute_patch_areas(const patch_input& input, const real_array& area_data,
                         double dot_thresh, double max_dist, double* out,
                         const call_options& options = {});

// The same on `pool`, the call's one pool (see call_threads); the options'
// stop check is then the pool's own.
void compute_patch_areas(const patch_input& input, const real_array& area_data,
                         double dot_thresh, double max_dist, double* out, worker_pool& pool,
                         const call_options& options);

}  // namespace floodsum
