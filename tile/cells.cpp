#include "tile/cells.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <variant>

namespace floodsum {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Grid cells per wanted tile: enough for the halving splits to balance the
// tiles' seed counts to within a few per cent.
constexpr double cells_per_tile = 1024.0;
constexpr double min_cells = 4096.0;
constexpr double max_cells = 4194304.0;  // 2^22: at most 48 MB of cell tables

}  // namespace

cell_grid make_cell_grid(const box& finite, double budget) {
    cell_grid g;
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

namespace {

// A block of grid cells, [lo, hi) along each axis.
struct cell_block {
    std::int32_t lo[3];
    std::int32_t hi[3];
};

// Gives every occupied cell of `block` a leaf number, splitting the block in
// two along its longest occupied side, at the cut nearest to dividing the
// seeds in the ratio of the parts each side gets, until `parts` is 1 or
// the block is a single occupied cell. Every leaf holds at least one seed.
void split_block(const cell_grid& g, const std::vector<std::uint32_t>& counts, cell_block block,
                 std::int32_t parts, std::vector<std::int32_t>& leaf_of_cell, std::int32_t& leaves) {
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
                const std::uint32_t k = counts[g.index(c)];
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
    split_block(g, counts, left, left_parts, leaf_of_cell, leaves);
    split_block(g, counts, right, parts - left_parts, leaf_of_cell, leaves);
}

}  // namespace

cell_grid seed_grid(const box& finite, std::int32_t wanted) {
    return make_cell_grid(finite, std::clamp(cells_per_tile * wanted, min_cells, max_cells));
}

std::vector<std::int32_t> split_cells(const cell_grid& g, const std::vector<std::uint32_t>& counts,
                                      std::int32_t wanted, std::int32_t& leaves) {
    if (counts.size() != g.cells()) throw std::invalid_argument("split_cells: one count per cell");
    std::vector<std::int32_t> leaf_of_cell(g.cells(), -1);
    leaves = 0;
    split_block(g, counts, cell_block{{0, 0, 0}, {g.count[0], g.count[1], g.count[2]}}, wanted,
                leaf_of_cell, leaves);
    return leaf_of_cell;
}

std::vector<box> block_boxes(const real_array& positions, std::int32_t n, const cell_grid& g,
                             const std::vector<std::int32_t>& block_of_cell, std::int32_t blocks) {
    if (block_of_cell.size() != g.cells())
        throw std::invalid_argument("block_boxes: one block per cell of the grid");
    for (const std::int32_t b : block_of_cell)
        if (b < -1 || b >= blocks) throw std::invalid_argument("block_boxes: a cell names no block");
    std::vector<box> boxes(static_cast<std::size_t>(std::max(blocks, 0)));
    std::visit(
        [&](auto values) {
            for (std::int32_t v = 0; v < n; ++v) {
                const point p = point_at(values, v);
                if (!is_finite_point(p)) continue;
                const std::int32_t b = block_of_cell[g.cell_of(p)];
                if (b >= 0) boxes[static_cast<std::size_t>(b)].add(p);
            }
        },
        positions);
    return boxes;
}

}  // namespace floodsum
