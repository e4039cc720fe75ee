// Per-vertex patch areas: the flood of a prepared input (patch/patch_input.hpp)
// to one summed area per seed. Knows nothing of any host: the host hands in
// its arrays, its threads, a stop check and a progress writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "patch/patch_input.hpp"
#include "util/arrays.hpp"
#include "util/mesh_arrays.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// Writes progress_text(percent) (util/progress_text.hpp) to std::cout and
// flushes it: the progress lines of a call whose caller gives no writer.
void write_progress_line(double percent);

// The seeds a call floods: every vertex, or the `count` vertices ids[0 ..
// count) listed, in the caller's numbering, in any order (none when count
// is 0, whatever ids is).
struct seed_set {
    seed_set() = default;  // every vertex
    seed_set(const std::int32_t* ids_, std::size_t count_) : listed(true), ids(ids_), count(count_) {}

    bool listed = false;
    const std::int32_t* ids = nullptr;
    std::size_t count = 0;
};

// The threads of the one pool that prepare_patch_input and
// compute_patch_areas share in a call on `mesh` that may use `threads`: as
// many as the larger of the two stages gains from, none for a small call.
unsigned call_threads(const mesh_arrays& mesh, unsigned threads, const flood_tuning& tuning = {});

// Whether a flood of `input` on `workers` workers marks what it visits with
// a 16-bit stamp per vertex and worker (no clearing after a seed) rather
// than with a window of stamps and a bit per vertex: it does where it reads
// the caller's columns in place and the stamps of all workers take at most
// 48 bytes a vertex.
bool flood_uses_stamps(const patch_input& input, unsigned workers);

// Summed area of the patch of every seed of `seeds`: out[k] for the k-th
// seed (for every vertex, out[i] for the caller's vertex i, i < n, n being
// input.vertex_count); reads area_data[0 .. n). Works on the threads of
// `run`, and calls `progress` (if not empty) on the calling thread with s *
// 100.0 / c for s = 0, 1000, 2000, ... below the c seeds, in order, as the
// flood reaches those seeds.
// The patch of seed s is s and every vertex joined to it by a chain of mesh
// neighbours each of which passes two gates against s itself:
//   ((ps.x-pw.x)^2 + (ps.y-pw.y)^2) + (ps.z-pw.z)^2 <= max_dist^2, and
//   (nw.y*ns.y + nw.x*ns.x) + nw.z*ns.z > dot_thresh.
// Areas are added to +0.0 in breadth-first order, each ring in ascending
// order of the caller's indices, so the bits of every sum are fixed,
// whatever the threads, the chunks, the internal numbering and the other
// seeds of the call.
// Throws std::bad_alloc when memory runs out, stopped_error when the stop
// check asks for it (both after every worker has stopped; `out` is then
// partly written); std::invalid_argument, writing nothing, when the input's
// parts differ in size or a seed is not one of its vertices.
void compute_patch_areas(const patch_input& input, const real_array& area_data,
                         double dot_thresh, double max_dist, double* out, const run_options& run = {},
                         const std::function<void(double)>& progress = write_progress_line,
                         const flood_tuning& tuning = {}, const seed_set& seeds = {});

// The same on `pool`, the call's one pool (see call_threads), whose stop
// check is the call's.
void compute_patch_areas(const patch_input& input, const real_array& area_data,
                         double dot_thresh, double max_dist, double* out, worker_pool& pool,
                         const std::function<void(double)>& progress = write_progress_line,
                         const flood_tuning& tuning = {}, const seed_set& seeds = {});

}  // namespace floodsum
