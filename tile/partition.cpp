#include "tile/partition.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <variant>

#include "mesh/point.hpp"
#include "tile/cells.hpp"
#include "util/relaxed.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// Vertices per part of a pass: enough that claiming a part costs nothing
// beside it, few enough that a lone worker polls the stop check often.
constexpr std::size_t vertices_per_part = 65536;

std::size_t parts_for(std::size_t items, const worker_pool& pool) {
    return part_count(items, vertices_per_part, pool);
}

// The tile of every vertex's seed: a leaf of the grid's split for a finite
// position, `leaves` (the tile after the leaves) for the others.
template <class real_type>
uninitialised_vector<std::int32_t> owners(const real_type* positions, std::size_t n,
                                  const position_extent& extent, std::int32_t wanted,
                                  worker_pool& pool, std::int32_t& leaves) {
    const std::size_t parts = parts_for(n, pool);
    leaves = 0;
    if (static_cast<std::size_t>(extent.non_finite) == n) return uninitialised_vector<std::int32_t>(n, 0);
    // First the cell of every finite position (-1 for the others), counted
    // per cell; then the leaf of every cell.
    uninitialised_vector<std::int32_t> owner(n);
    const cell_grid g = seed_grid(extent.finite, wanted);
    std::vector<std::atomic<std::uint32_t>> counts(g.cells());
    for (std::atomic<std::uint32_t>& c : counts) c.store(0, std::memory_order_relaxed);
    const bool shared = pool.size() > 1;
    pool.run_ranges(n, parts, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t v = lo; v < hi; ++v) {
            const point p = point_at(positions, static_cast<std::int32_t>(v));
            if (!is_finite_point(p)) {
                owner[v] = -1;
                continue;
            }
            const std::size_t cell = g.cell_of(p);
            owner[v] = static_cast<std::int32_t>(cell);
            relaxed_add(counts[cell], std::uint32_t{1}, shared);
        }
    });
    std::vector<std::uint32_t> seeds_in_cell(g.cells());
    for (std::size_t c = 0; c < g.cells(); ++c) seeds_in_cell[c] = counts[c].load(std::memory_order_relaxed);
    const std::vector<std::int32_t> leaf_of_cell = split_cells(g, seeds_in_cell, wanted, leaves);
    const std::int32_t non_finite_tile = leaves;
    pool.run_ranges(n, parts, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t v = lo; v < hi; ++v)
            owner[v] = owner[v] >= 0 ? leaf_of_cell[static_cast<std::size_t>(owner[v])] : non_finite_tile;
    });
    return owner;
}

// Tile k's seeds into p.seeds[p.offsets[k] .. p.offsets[k + 1]), ascending:
// a counting sort by owner, in parts whose ranges of vertices follow each
// other.
void sort_seeds(seed_partition& p, worker_pool& pool) {
    const uninitialised_vector<std::int32_t>& owner = p.owner;
    const std::size_t n = owner.size();
    const auto tiles = static_cast<std::size_t>(p.tiles);
    const std::size_t parts = parts_for(n, pool);
    // next[part * tiles + k]: first the seeds of tile k in the part's range,
    // then where the part writes the next of them.
    std::vector<std::uint64_t> next(parts * tiles, 0);
    pool.run(parts, [&](std::size_t part) {
        std::uint64_t* count = next.data() + part * tiles;
        for (std::size_t v = share_begin(n, part, parts); v < share_begin(n, part + 1, parts); ++v)
            ++count[static_cast<std::size_t>(owner[v])];
    });
    p.offsets.assign(tiles + 1, 0);
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < tiles; ++k) {
        p.offsets[k] = start;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::uint64_t count = next[part * tiles + k];
            next[part * tiles + k] = start;
            start += count;
        }
    }
    p.offsets[tiles] = start;
    p.seeds.resize(n);
    pool.run(parts, [&](std::size_t part) {
        std::uint64_t* at = next.data() + part * tiles;
        for (std::size_t v = share_begin(n, part, parts); v < share_begin(n, part + 1, parts); ++v)
            p.seeds[at[static_cast<std::size_t>(owner[v])]++] = static_cast<std::int32_t>(v);
    });
}

}  // namespace

seed_partition partition_seeds(const mesh_arrays& mesh, const position_extent& extent,
                               std::int32_t wanted, worker_pool& pool) {
    const std::size_t n = static_cast<std::size_t>(mesh.n);
    seed_partition p;
    p.owner = std::visit(
        [&](auto positions) { return owners(positions, n, extent, wanted, pool, p.leaves); },
        mesh.vertices);
    p.tiles = p.leaves + (extent.non_finite > 0 ? 1 : 0);
    sort_seeds(p, pool);
    return p;
}

}  // namespace floodsum
