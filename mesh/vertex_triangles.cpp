#include "mesh/vertex_triangles.hpp"

#include <atomic>
#include <cstddef>
#include <variant>

#include "util/errors.hpp"
#include "util/relaxed.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// Triangles per part of a pass: enough that claiming a part costs nothing
// beside it, few enough that a lone worker polls the stop check often.
constexpr std::size_t triangles_per_part = 65536;

// A counting sort of the corners by vertex into `offsets` (n + 1) and
// table.triangles. cursor[v] (n, zeroed) holds first the count of v's
// corners, then where the next of its triangles goes: plain counters for
// one worker, atomics for several. The fill checks each corner again, as
// every pass does (checked_corner_vertex), and keeps each vertex's
// triangles inside its row, so that every entry is written once even where
// the corners changed since the count. Throws bad_corner_error when a
// corner names no vertex or a row is full.
template <class corner_type, class offset_type, class counter>
void count_and_fill(const corner_type* corners, std::int32_t base, std::int32_t n, std::size_t m,
                    counter* cursor, std::vector<offset_type>& offset_table,
                    vertex_triangles& table, worker_pool& pool) {
    const auto vertices = static_cast<std::size_t>(n);
    const std::size_t parts = part_count(m, triangles_per_part, pool);
    const bool shared = pool.size() > 1;
    pool.run_ranges(m, parts, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t k = 3 * lo; k < 3 * hi; ++k) {
            const std::int32_t v = checked_corner_vertex(corners[k], base, n);
            relaxed_add(cursor[static_cast<std::size_t>(v)], offset_type{1}, shared);
        }
    });
    offset_type* const offsets = offset_table.data();
    offset_type start = 0;
    for (std::size_t v = 0; v < vertices; ++v) {
        const offset_type count = relaxed_load(cursor[v]);
        offsets[v] = start;
        relaxed_store(cursor[v], start);
        start = static_cast<offset_type>(start + count);
    }
    offsets[vertices] = start;
    table.triangles.resize(3 * m);
    std::int32_t* const triangles = table.triangles.data();
    pool.run_ranges(m, parts, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t k = 3 * lo; k < 3 * hi; ++k) {
            const std::int32_t v = checked_corner_vertex(corners[k], base, n);
            const offset_type at = relaxed_add(cursor[static_cast<std::size_t>(v)], offset_type{1}, shared);
            if (at >= offsets[static_cast<std::size_t>(v) + 1]) throw bad_corner_error();
            triangles[at] = static_cast<std::int32_t>(k / 3);
        }
    });
}

template <class offset_type, class corner_type>
void build(const corner_type* corners, std::int32_t base, std::int32_t n, std::size_t m,
           std::vector<offset_type>& offsets, vertex_triangles& table, worker_pool& pool) {
    offsets.assign(static_cast<std::size_t>(n) + 1, 0);
    if (pool.size() <= 1) {
        std::vector<offset_type> cursor(static_cast<std::size_t>(n), 0);
        count_and_fill(corners, base, n, m, cursor.data(), offsets, table, pool);
    } else {
        std::vector<std::atomic<offset_type>> cursor(static_cast<std::size_t>(n));
        for (std::atomic<offset_type>& c : cursor) c.store(0, std::memory_order_relaxed);
        count_and_fill(corners, base, n, m, cursor.data(), offsets, table, pool);
    }
}

}  // namespace

vertex_triangles build_vertex_triangles(const mesh_arrays& mesh, worker_pool& pool,
                                        std::uint64_t wide_from) {
    const std::int32_t n = mesh.n;
    const std::size_t m = static_cast<std::size_t>(mesh.m);
    vertex_triangles table;
    std::visit(
        [&](auto corners) {
            if (3 * static_cast<std::uint64_t>(m) < wide_from)
                build(corners, mesh.triangles.base, n, m, table.offsets32, table, pool);
            else
                build(corners, mesh.triangles.base, n, m, table.offsets64, table, pool);
        },
        mesh.triangles.values);
    return table;
}

}  // namespace floodsum
