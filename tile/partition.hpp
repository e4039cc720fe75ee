// Which tile owns each seed: cells of a grid over the box of the finite
// positions, split in halves along their longest side into about as many
// blocks as tiles are wanted, plus one tile for the seeds with a coordinate
// that is not finite; and the seeds of every tile, sorted.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/box.hpp"
#include "util/mesh_arrays.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

struct seed_partition {
    // The tile that owns vertex v's seed: one of 0 .. leaves - 1 for a
    // finite position, `leaves` for the others.
    uninitialised_vector<std::int32_t> owner;
    std::int32_t leaves = 0;  // tiles of finite seeds, each holding at least one
    std::int32_t tiles = 0;   // leaves, plus one when a position is not finite
    // Tile k's seeds, ascending: seeds[offsets[k] .. offsets[k + 1]).
    std::vector<std::uint64_t> offsets;
    uninitialised_vector<std::int32_t> seeds;
};

// Cuts the seeds of the mesh's n positions (n >= 0) into about `wanted`
// tiles (wanted >= 1) of nearly equal seed counts, `extent` being
// measure_positions' answer for the mesh. The split only decides which tile
// owns a seed: no result depends on its rounding.
// Throws std::bad_alloc, or stopped_error when the pool is stopped.
seed_partition partition_seeds(const mesh_arrays& mesh, const position_extent& extent,
                               std::int32_t wanted, worker_pool& pool);

}  // namespace floodsum
