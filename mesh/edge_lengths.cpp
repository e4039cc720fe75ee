/*
 * Computes the mean edge length in two stages: a ring table turns the triangles into neighbour
 * lists, then blocks of vertices are summed in parallel and their results added up on the calling
 * thread. Workers share read-only input and the block array, where each block has its own element.
 * The table comes first, since its vertex count sets the number of blocks.
 */
#include "mesh/edge_lengths.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <variant>
#include <vector>

#include "mesh/ring_table.hpp"
#include "util/thread_policy.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// The vertices whose edges one sum adds up: fixed, so that the order of the
// additions does not depend on the threads.
constexpr std::size_t block_size = 4096;

struct block_sum {
    double length = 0.0;
    std::int64_t finite = 0;
    std::int64_t edges = 0;
};

template <class position_type, class offset_type>
void sum_blocks(const position_type* positions, const ring_table& rings, const offset_type* offsets,
                std::vector<block_sum>& blocks, worker_pool& pool) {
    const std::size_t n = rings.vertex_count();
    const std::int32_t* const neighbours = rings.neighbours.data();
    auto at = [positions](std::size_t v, int axis) { return static_cast<double>(positions[3 * v + axis]); };
    auto finite = [&at](std::size_t v) {
        return std::isfinite(at(v, 0)) && std::isfinite(at(v, 1)) && std::isfinite(at(v, 2));
    };
    block_sum* const out = blocks.data();
    pool.run_ranges(blocks.size(), part_count(blocks.size(), 4, pool), [=](std::size_t lo, std::size_t hi) {
        for (std::size_t b = lo; b < hi; ++b) {
            block_sum sum;
            const std::size_t end = std::min(n, (b + 1) * block_size);
            for (std::size_t v = b * block_size; v < end; ++v) {
                const bool v_finite = finite(v);
                for (offset_type i = offsets[v]; i < offsets[v + 1]; ++i) {
                    const auto w = static_cast<std::size_t>(neighbours[i]);
                    // An edge stands in both ends' lists and is taken at the lower one: edge (2,
                    // 5) counts at v = 2 and is skipped at v = 5.
                    if (w <= v) continue;
                    ++sum.edges;
                    // Checked after the edge is counted, so edges includes it, but a NaN or
                    // infinite end never reaches the sum.
                    if (!v_finite || !finite(w)) continue;
                    ++sum.finite;
                    const double dx = at(w, 0) - at(v, 0), dy = at(w, 1) - at(v, 1), dz = at(w, 2) - at(v, 2);
                    sum.length += std::sqrt((dx * dx + dy * dy) + dz * dz);
                }
            }
            out[b] = sum;
        }
    });
}

}  // namespace

edge_length_mean mean_edge_length(const mesh_arrays& mesh, const run_options& run) {
    // Widened before adding, as n + m can exceed 32 bits.
    worker_pool pool(threads_for_items(run.threads, std::int64_t{mesh.n} + mesh.m), run.stop_requested);
    const ring_table rings = build_ring_table(mesh, nullptr, pool);
    const std::size_t n = rings.vertex_count();
    // Rounds up to keep a short last block: 5000 vertices give 9095 / 4096 = 2 blocks, the second
    // covering 4096 to 4999.
    std::vector<block_sum> blocks((n + block_size - 1) / block_size);
    std::visit(
        [&](auto positions) {
            if (rings.offsets64.empty())
                sum_blocks(positions, rings, rings.offsets32.data(), blocks, pool);
            else
                sum_blocks(positions, rings, rings.offsets64.data(), blocks, pool);
        },
        mesh.vertices);
    edge_length_mean result;
    double total = 0.0;
    for (const block_sum& b : blocks) {
        total += b.length;
        result.finite += b.finite;
        result.edges += b.edges;
    }
    // Without a finite edge the mean stays 0 instead of becoming 0 / 0, a NaN.
    if (result.finite > 0) result.mean = total / static_cast<double>(result.finite);
    return result;
}

}  // namespace floodsum
