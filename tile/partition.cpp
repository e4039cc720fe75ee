#include "tile/partition.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <variant>

#include "mesh/point.hpp"
#include "util/relaxed.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Grid cells per wanted tile: enough for the halving splits to balance the
// tiles' seed counts to within a few per cent.
constexpr double cells_per_tile = 1024.0;
constexpr double min_cells = 4096.0;
constexpr double max_cells = 4194304.0;  // 2^22: at most 48 MB of cell tables

// Vertices per part of a pass: enough that claiming a part costs nothing
// beside it, few enough that a lone worker polls the stop check often.
constexpr std::size_t vertices_per_part = 65536;

std::size_t parts_for(std::size_t items, const worker_pool& pool) {
    return part_count(items, vertices_per_part, pool);
}

// A grid of cubic cells over the box of the finite positions, computed on
// halved coordinates so that no extent overflows. It only decides which tile
// owns a seed; exactness never depends on its rounding.
struct grid {
    double lo[3] = {0.0, 0.0, 0.0};
    double cell = 0.0;
    double per_cell = 0.0;  // 1 / cell: cells counted by a product, not a quotient
    std::int32_t count[3] = {1, 1, 1};

    std::size_t cells() const {
        return static_cast<std::size_t>(count[0]) * static_cast<std::size_t>(count[1]) *
               static_cast<std::size_t>(count[2]);
    }
    std::int32_t along(int a, double coordinate) const {
        if (count[a] == 1) return 0;
        // The floor of f, as a truncation once f is known to be at least 1:
        // a call to floor would cost more than the rest of the pass on
        // processors without SSE4.1's rounding.
        const double f = (coordinate * 0.5 - lo[a]) * per_cell;
        if (!(f >= 1.0)) return 0;
        if (f >= static_cast<double>(count[a] - 1)) return count[a] - 1;
        return static_cast<std::int32_t>(f);
    }
    std::size_t index(const std::int32_t c[3]) const {
        return (static_cast<std::size_t>(c[2]) * static_cast<std::size_t>(count[1]) +
                static_cast<std::size_t>(c[1])) *
                   static_cast<std::size_t>(count[0]) +
               static_cast<std::size_t>(c[0]);
    }
    std::size_t cell_of(const point& p) const {
        const std::int32_t c[3] = {along(0, p.x), along(1, p.y), along(2, p.z)};
        return index(c);
    }
};

// The largest cubic cell side that gives no more than `budget` cells.
grid make_grid(const box& finite, double budget) {
    grid g;
    double extent[3];
    double longest = 0.0;
    for (int a = 0; a < 3; ++a) {
        g.lo[a] = finite.lo[a] * 0.5;
        extent[a] = finite.hi[a] * 0.5 - g.lo[a];
        longest = std::max(longest, extent[a]);
    }
    if (!(longest > 0.0)) return g;
    auto cells_for = [&](double side) {
        double total = 1.0;
        for (int a = 0; a < 3; ++a) total *= std::max(1.0, std::ceil(extent[a] / side));
        return total;
    };
    double small = longest / budget, large = longest;
    for (int step = 0; step < 64; ++step) {
        const double mid = 0.5 * (small + large);
        if (cells_for(mid) <= budget)
            large = mid;
        else
            small = mid;
    }
    g.cell = large;
    g.per_cell = 1.0 / large;
    for (int a = 0; a < 3; ++a)
        g.count[a] = static_cast<std::int32_t>(
            std::min(budget, std::max(1.0, std::ceil(extent[a] / large))));
    return g;
}

using cell_counts = std::vector<std::atomic<std::uint32_t>>;

// A block of grid cells, [lo, hi) along each axis.
struct cell_block {
    std::int32_t lo[3];
    std::int32_t hi[3];
};

// Gives every occupied cell of `block` a leaf number, splitting the block in
// two along its longest occupied side, at the cut nearest to dividing the
// seeds in the ratio of the parts each side gets, until `parts` is 1 or
// the block is a single occupied cell. Every leaf holds at least one seed.
void split_cells(const grid& g, const cell_counts& counts, cell_block block, std::int32_t parts,
                 std::vector<std::int32_t>& leaf_of_cell, std::int32_t& leaves) {
    // Seeds per slice along each axis; then the block shrinks to its
    // occupied slices, so that every cut leaves seeds on both sides.
    std::vector<std::uint64_t> slices[3];
    for (int a = 0; a < 3; ++a)
        slices[a].assign(static_cast<std::size_t>(block.hi[a] - block.lo[a]), 0);
    std::uint64_t total = 0;
    std::int32_t c[3];
    for (c[2] = block.lo[2]; c[2] < block.hi[2]; ++c[2])
        for (c[1] = block.lo[1]; c[1] < block.hi[1]; ++c[1])
            for (c[0] = block.lo[0]; c[0] < block.hi[0]; ++c[0]) {
                const std::uint32_t k = counts[g.index(c)].load(std::memory_order_relaxed);
                for (int a = 0; a < 3; ++a) slices[a][static_cast<std::size_t>(c[a] - block.lo[a])] += k;
                total += k;
            }
    if (total == 0) return;
    for (int a = 0; a < 3; ++a) {
        std::int32_t first = 0, last = block.hi[a] - block.lo[a] - 1;
        while (slices[a][static_cast<std::size_t>(first)] == 0) ++first;
        while (slices[a][static_cast<std::size_t>(last)] == 0) --last;
        slices[a].erase(slices[a].begin() + last + 1, slices[a].end());
        slices[a].erase(slices[a].begin(), slices[a].begin() + first);
        block.hi[a] = block.lo[a] + last + 1;
        block.lo[a] += first;
    }
    int axis = -1;
    std::int32_t longest = 1;
    for (int a = 0; a < 3; ++a) {
        if (block.hi[a] - block.lo[a] > longest) {
            longest = block.hi[a] - block.lo[a];
            axis = a;
        }
    }
    if (parts <= 1 || axis < 0) {
        const std::int32_t leaf = leaves++;
        for (c[2] = block.lo[2]; c[2] < block.hi[2]; ++c[2])
            for (c[1] = block.lo[1]; c[1] < block.hi[1]; ++c[1])
                for (c[0] = block.lo[0]; c[0] < block.hi[0]; ++c[0]) leaf_of_cell[g.index(c)] = leaf;
        return;
    }
    const double target = static_cast<double>(total) * static_cast<double>(parts / 2) / parts;
    std::uint64_t below = 0, below_cut = 0;
    std::int32_t cut = 1;
    double best = infinity;
    for (std::int32_t k = 1; k < longest; ++k) {
        below += slices[axis][static_cast<std::size_t>(k - 1)];
        const double miss = std::abs(static_cast<double>(below) - target);
        if (miss < best) {
            best = miss;
            cut = k;
            below_cut = below;
        }
    }
    const double share = static_cast<double>(below_cut) / static_cast<double>(total);
    const auto left_parts = static_cast<std::int32_t>(
        std::clamp(std::round(share * parts), 1.0, static_cast<double>(parts - 1)));
    cell_block left = block, right = block;
    left.hi[axis] = block.lo[axis] + cut;
    right.lo[axis] = left.hi[axis];
    slices[0].clear();
    slices[1].clear();
    slices[2].clear();
    split_cells(g, counts, left, left_parts, leaf_of_cell, leaves);
    split_cells(g, counts, right, parts - left_parts, leaf_of_cell, leaves);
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
    const grid g = make_grid(extent.finite, std::clamp(cells_per_tile * wanted, min_cells, max_cells));
    cell_counts counts(g.cells());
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
    std::vector<std::int32_t> leaf_of_cell(g.cells(), -1);
    split_cells(g, counts, cell_block{{0, 0, 0}, {g.count[0], g.count[1], g.count[2]}}, wanted,
                leaf_of_cell, leaves);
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
    const std::size_t n = mesh.n > 0 ? static_cast<std::size_t>(mesh.n) : 0;
    seed_partition p;
    p.owner = std::visit(
        [&](auto positions) { return owners(positions, n, extent, wanted, pool, p.leaves); },
        mesh.vertices);
    p.tiles = p.leaves + (extent.non_finite > 0 ? 1 : 0);
    sort_seeds(p, pool);
    return p;
}

}  // namespace floodsum
