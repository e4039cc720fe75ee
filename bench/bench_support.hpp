// What the benchmarks share: generated meshes kept for the whole run, the
// gate settings that give patches of a chosen size, a counting flood that
// says how much work a call does, and a sink for the progress lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "patch/patch_areas.hpp"
#include "tests/support/raw_mesh.hpp"

namespace floodsum::bench {

// A noisy grid of exactly n vertices (rows the largest divisor of n not above
// its square root), numbered row by row or shuffled. Generated once per run
// and kept; the reference is valid until the end of the run.
const testing::raw_mesh& grid_mesh(std::int32_t n, bool shuffled);

// prepare_patch_input of grid_mesh(n, shuffled), also kept for the run.
const patch_input& prepared_grid(std::int32_t n, bool shuffled);

// The gates that grow patches of about `patch_vertices` vertices on the grid
// meshes (spacing 1, normals within 0.3 of +z): every normal passes, and the
// distance limit is the radius of a disc of that many unit cells.
struct gate_settings {
    double dot_thresh = -2.0;
    double max_dist = 0.0;
};
gate_settings gates_for_patch(double patch_vertices);

// What the flood of every seed examines, summed over all seeds: the ring
// entries read (the ring sizes of all admitted vertices) and the vertices
// admitted (the seed counted). `largest_patch` and `largest_rejected` bound
// the per-worker queues.
struct flood_counts {
    double ring_entries = 0;
    double admitted = 0;
    std::int64_t largest_patch = 0;
    std::int64_t largest_rejected = 0;
};

// The same counts for any prepared input and gates, not kept.
flood_counts count_patches(const patch_input& input, const gate_settings& gates);

// Counts by a flood of its own (same gates, same order) over all seeds of
// `input`, on all hardware threads. Kept per (mesh, gates) for the run.
const flood_counts& counted_flood(std::int32_t n, bool shuffled, const gate_settings& gates);

// The meshes users have, beside the grids, each generated once per run:
//   "grid", "grid_shuffled": 1000 x 1000 vertices, numbered row by row or
//     at random; gates with every normal passing and patches of about 30
//   "bunny", "bunny_shuffled": the Stanford bunny of matlab/examples
//     midpoint-subdivided five times (1,881,090 vertices), numbered as
//     subdivision leaves it (old vertices first, then one per edge) or at
//     random; normals within 30 degrees, max_dist four mean edge lengths
//   "bunny_sorted": the same bunny with each step's new vertices numbered in
//     ascending order of their edges' (min, max) corner pairs instead
const testing::raw_mesh& user_mesh(const std::string& name);
gate_settings user_gates(const std::string& name);
// What the flood of every seed of user_mesh(name) under user_gates(name)
// examines, counted once per run.
const flood_counts& user_counts(const std::string& name);

// The chunk size compute_patch_areas chooses for n seeds and `workers`
// workers when given chunk_seeds 0 (mirrors patch/patch_areas.cpp).
std::int32_t automatic_chunk(std::int64_t n, std::int64_t workers);

// Worker count compute_patch_areas starts for n seeds, `threads` asked and
// chunk_seeds 0 (mirrors patch/patch_areas.cpp).
std::int64_t automatic_workers(std::int64_t n, unsigned threads);

// A call's tuning with chunks of `chunk` seeds (0: automatic), numbered as
// preparation chooses.
inline flood_tuning chunks_of(std::int32_t chunk) {
    flood_tuning tuning;
    tuning.chunk_seeds = chunk;
    return tuning;
}

// Seconds on the steady clock since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Aborts the run, naming `what`, unless `ours` and `want` have the same
// size and the same bits.
void require_same_sums(const std::vector<double>& ours, const std::vector<double>& want,
                       const std::string& what);

// Swallows everything written to std::cout while it lives, so that the
// progress lines cost their formatting but no terminal and no pipe.
class quiet_cout {
public:
    quiet_cout() : saved_(std::cout.rdbuf(&sink_)) {}
    quiet_cout(const quiet_cout&) = delete;
    quiet_cout& operator=(const quiet_cout&) = delete;
    ~quiet_cout() { std::cout.rdbuf(saved_); }

private:
    struct null_buffer : std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };
    null_buffer sink_;
    std::streambuf* saved_;
};

}  // namespace floodsum::bench
