// How a patch-area call shares its work out among threads: the split of
// its preparation and of its flood, and the threads a call starts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "util/mesh_arrays.hpp"
#include "util/thread_policy.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// The parts of a pass over the n vertices of a call on `pool`.
inline std::size_t vertex_parts(std::size_t n, const worker_pool& pool) {
    constexpr std::size_t vertices_per_part = 32768;
    return part_count(n, vertices_per_part, pool);
}

// The vertices and triangles that preparation reads.
inline std::int64_t item_count(const mesh_arrays& mesh) {
    return std::int64_t{mesh.n} + mesh.m;
}

// How the flood of `seeds` seeds is shared out: an explicit chunk size
// gives a worker to every chunk, up to `threads`; otherwise calls too small
// to gain from threads start none.
struct flood_split {
    unsigned threads;    // to start
    std::int64_t chunk;  // seeds a worker claims at a time
};

inline flood_split split_flood(std::int64_t seeds, unsigned threads, std::int32_t chunk_seeds) {
    // Below this many seeds per worker, starting a thread costs more than it saves.
    constexpr std::int64_t min_seeds_per_worker = 256;
    const std::int64_t useful =
        chunk_seeds > 0 ? (seeds + chunk_seeds - 1) / chunk_seeds : seeds / min_seeds_per_worker;
    const unsigned workers = worker_count(threads, static_cast<std::uint64_t>(useful));
    const std::int64_t chunk =
        chunk_seeds > 0 ? chunk_seeds : std::clamp<std::int64_t>(seeds / (std::int64_t{workers} * 16), 1, 256);
    return flood_split{useful > 1 ? workers : 0, chunk};
}

}  // namespace floodsum
