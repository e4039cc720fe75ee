// The halos of tiles cut without a walk over the mesh (floodsum.dask, where
// the mesh lies in chunks over many machines): which tiles take in each
// position of a chunk, by the box test of patch/gates.hpp alone, and which
// vertices the gates of a set of seeds can admit. Why these halos give
// every seed the bits of the whole call is written beside the gates.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/box.hpp"
#include "util/arrays.hpp"

namespace floodsum {

// Pairs (row, tile), ascending by tile and then by row.
struct halo_pairs {
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> tiles;
};

// Every pair (v, t) such that tile t, the seeds in boxes[t], takes in
// position v of the n positions (n >= 0; 3 x n values, x, y, z per
// position):
//   passes_distance_gate(box_distance2(boxes[t], v), max_dist^2),
// which NaN positions pass for every tile and infinite ones for none. The
// boxes are looked up through a grid of their own, so a position is tested
// only against the tiles whose boxes are near it.
// Throws std::invalid_argument when max_dist^2 is NaN or infinite (every
// position would pass) or a box is empty or has a corner that is not finite
// (a plan's boxes hold finite seeds), std::bad_alloc when memory runs out.
halo_pairs halo_tiles(const real_array& positions, std::int32_t n, const std::vector<box>& boxes,
                      double max_dist);

// Reorders the pairs (tiles[i], others[i]) by tile, stably: the pairs of
// one tile keep their order. Takes tiles in 0 .. tile_count - 1 and as many
// others; linear in the pairs and the tiles.
// Throws std::bad_alloc when memory runs out (the pairs are then as they were).
void sort_by_tile(std::vector<std::int32_t>& tiles, std::vector<std::int32_t>& others, std::size_t tile_count);

// For each of n vertices (n >= 0; 3 x n positions and normals), 1 when it
// passes both gates of the flood (passes_distance_gate and
// passes_normal_gate, the vertex in the neighbour's place) for at least one
// of `seeds` seeds, 0 otherwise. Costs n * seeds tests at the most.
// Throws std::bad_alloc when memory runs out.
std::vector<std::uint8_t> admitted_by_some_seed(const real_array& seed_positions,
                                                const real_array& seed_normals, std::int32_t seeds,
                                                const real_array& positions, const real_array& normals,
                                                std::int32_t n, double dot_thresh, double max_dist);

}  // namespace floodsum
