#include "mesh/vertex_triangles.hpp"

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "util/errors.hpp"

namespace floodsum {

namespace {

// Triangles per part of a pass: enough that claiming a part costs nothing
// beside it, few enough that a lone worker polls the stop check often.
constexpr std::size_t triangles_per_part = 65536;

// A counting sort of the corners by vertex. cursor[v] holds first the count
// of v's corners, then where the next of its triangles goes. One worker
// counts in the table's own offsets, which the fill leaves one vertex
// ahead and a shift puts back; several count in atomics of their own.
template <class corner_type, class counter>
void count_and_fill(const corner_type* corners, std::int32_t base, std::int32_t n, std::size_t m,
                    counter* cursor, vertex_triangles& table, worker_pool& pool) {
    constexpr bool in_offsets = std::is_same_v<counter, std::uint64_t>;
    const auto vertices = static_cast<std::size_t>(n);
    const std::size_t parts = part_count(m, triangles_per_part, pool);
    const bool shared = !in_offsets;
    pool.run_ranges(m, parts, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t k = 3 * lo; k < 3 * hi; ++k) {
            const std::int32_t v = corner_vertex(corners[k], base, n);
            if (v < 0) throw bad_corner_error();
            relaxed_add(cursor[static_cast<std::size_t>(v)], std::uint64_t{1}, shared);
        }
    });
    std::uint64_t* const offsets = table.offsets.data();
    std::uint64_t start = 0;
    for (std::size_t v = 0; v < vertices; ++v) {
        const std::uint64_t count = relaxed_load(cursor[v]);
        offsets[v] = start;
        if constexpr (!in_offsets) relaxed_store(cursor[v], start);
        start += count;
    }
    offsets[vertices] = start;
    table.triangles.resize(3 * m);
    std::int32_t* const triangles = table.triangles.data();
    pool.run_ranges(m, parts, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t k = 3 * lo; k < 3 * hi; ++k) {
            const auto v = static_cast<std::size_t>(corner_vertex(corners[k], base, n));
            const std::uint64_t at = relaxed_add(cursor[v], std::uint64_t{1}, shared);
            triangles[at] = static_cast<std::int32_t>(k / 3);
        }
    });
    if constexpr (in_offsets) {
        for (std::size_t v = vertices; v > 0; --v) offsets[v] = offsets[v - 1];
        if (vertices > 0) offsets[0] = 0;
    }
}

template <class corner_type>
vertex_triangles build(const corner_type* corners, std::int32_t base, std::int32_t n,
                       std::size_t m, worker_pool& pool) {
    vertex_triangles table;
    table.offsets.assign(static_cast<std::size_t>(n) + 1, 0);
    if (pool.size() <= 1) {
        count_and_fill(corners, base, n, m, table.offsets.data(), table, pool);
    } else {
        std::vector<std::atomic<std::uint64_t>> cursor(static_cast<std::size_t>(n));
        for (std::atomic<std::uint64_t>& c : cursor) c.store(0, std::memory_order_relaxed);
        count_and_fill(corners, base, n, m, cursor.data(), table, pool);
    }
    return table;
}

}  // namespace

vertex_triangles build_vertex_triangles(const mesh_arrays& mesh, worker_pool& pool) {
    const std::int32_t n = mesh.n > 0 ? mesh.n : 0;
    const std::size_t m = mesh.m > 0 ? static_cast<std::size_t>(mesh.m) : 0;
    return std::visit([&](auto corners) { return build(corners, mesh.triangles.base, n, m, pool); },
                      mesh.triangles.values);
}

}  // namespace floodsum
