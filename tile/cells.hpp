// A grid of cubic cells over the box of the finite positions, and its split
// into blocks of cells holding nearly equal numbers of seeds: how a plan
// chooses the tile that owns each seed, on one machine (tile/partition) and
// from counts summed over chunks (floodsum.dask). A cell only groups seeds:
// no result's bits depend on how its bounds round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/box.hpp"
#include "mesh/point.hpp"
#include "util/arrays.hpp"

namespace floodsum {

// Cells on halved coordinates, so that no extent overflows: along axis a,
// cell c holds the coordinates x with about c <= (x / 2 - lo[a]) / cell < c + 1,
// the first and last cells taking in everything below and above.
struct cell_grid {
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
    // The cell of a finite position p.
    std::size_t cell_of(const point& p) const {
        const std::int32_t c[3] = {along(0, p.x), along(1, p.y), along(2, p.z)};
        return index(c);
    }
};

// The grid of the largest cubic cell side that gives no more than `budget`
// cells (budget >= 1) over `finite`, a box of finite corners (an empty or
// flat box gives one cell along each axis it is flat on).
cell_grid make_cell_grid(const box& finite, double budget);

// The grid of a plan for about `wanted` tiles (wanted >= 1) over `finite`,
// a box of finite corners (or an empty one): the largest cubic cell side
// that gives no more than 1024 cells a tile, and 4096 to 2^22 cells in all.
cell_grid seed_grid(const box& finite, std::int32_t wanted);

// Splits the grid's cells into blocks of nearly equal seed counts, about
// `wanted` of them (wanted >= 1): a block is cut in two along its longest
// occupied side, at the cut nearest to dividing its seeds in the ratio of the
// blocks each side gets, until it is to be one block or is one occupied
// cell. `counts` holds the seeds of every cell (g.cells() values).
// Returns the block of every cell (-1 for cells outside every block, which
// hold no seed), numbered from 0, and sets `leaves` to the number of blocks;
// each block holds at least one seed.
// Throws std::invalid_argument when counts has not g.cells() values,
// std::bad_alloc when memory runs out.
std::vector<std::int32_t> split_cells(const cell_grid& g, const std::vector<std::uint32_t>& counts,
                                      std::int32_t wanted, std::int32_t& leaves);

// The box of the finite positions of each of `blocks` blocks (blocks >= 0)
// among n positions (n >= 0; 3 x n values, x, y, z per position), the block
// of a position being block_of_cell of its cell of `g` (-1: none). A block
// with no position has an empty box. Min and max are exact: boxes measured
// in parts and merged are the boxes of the whole.
// Throws std::invalid_argument when block_of_cell has not g.cells() values
// or names a block outside -1 .. blocks - 1, std::bad_alloc when memory
// runs out.
std::vector<box> block_boxes(const real_array& positions, std::int32_t n, const cell_grid& g,
                             const std::vector<std::int32_t>& block_of_cell, std::int32_t blocks);

}  // namespace floodsum
