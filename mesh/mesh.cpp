#include "mesh/mesh.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "util/errors.hpp"
#include "util/thread_policy.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// A failed bounds check on an index that is no corner: the start of a ring
// query, or a triangle index taken from a vertex's list.
[[noreturn]] void throw_subscript_error() { throw std::out_of_range(subscript_error_text); }

// Vertex-table check of a corner, on the index widened to 64 bits and taken
// as unsigned, so that a negative index fails as well.
void check_corner(const std::vector<vertex>& table, std::int64_t index) {
    if (static_cast<std::uint64_t>(index) >= table.size()) throw bad_corner_error();
}

point triangle_normal(const vertex& pa, const vertex& pb, const vertex& pc) {
    const double ux = pb.x - pa.x, uy = pb.y - pa.y, uz = pb.z - pa.z;
    const double wx = pc.x - pa.x, wy = pc.y - pa.y, wz = pc.z - pa.z;
    const point n{uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
    const double len = std::sqrt((n.x * n.x + n.y * n.y) + n.z * n.z);
    if (len == 0.0) return point{0.0, 0.0, 0.0};
    return point{n.x / len, n.y / len, n.z / len};
}

}  // namespace

void mesh::set_vertices(const std::vector<point>& points) {
    if (!triangles.empty())
        throw std::logic_error("mesh::set_vertices(): the mesh already holds triangles.");
    if (points.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("mesh::set_vertices(): more vertices than 32-bit indices can name.");
    std::vector<vertex> table(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        table[i].x = points[i].x;
        table[i].y = points[i].y;
        table[i].z = points[i].z;
    }
    vertices = std::move(table);
}

void mesh::add_triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
    check_corner(vertices, a);
    check_corner(vertices, b);
    check_corner(vertices, c);
    const point normal = triangle_normal(vertices[a], vertices[b], vertices[c]);

    // Reserve every slot first, so that an allocation failure leaves the
    // mesh exactly as it was.
    if (triangles.size() >= static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("mesh::add_triangle(): more triangles than 32-bit indices can name.");
    if (triangles.size() == triangles.capacity())
        triangles.reserve(std::max<std::size_t>(16, 2 * triangles.capacity()));
    for (const std::int32_t corner : {a, b, c}) {
        std::vector<std::int32_t>& list = vertices[corner].triangles;
        const std::size_t needed = list.size() + (corner == a) + (corner == b) + (corner == c);
        if (list.capacity() < needed) list.reserve(std::max(needed, 2 * list.capacity()));
    }

    const auto t = static_cast<std::int32_t>(triangles.size());
    triangles.push_back(triangle{a, b, c, normal});
    for (const std::int32_t corner : {a, b, c}) {
        vertices[corner].triangles.push_back(t);
        ++vertices[corner].triangle_count;
    }
}

void mesh::add_triangles(const std::vector<std::int32_t>& corners, unsigned threads) {
    if (corners.size() % 3 != 0)
        throw std::invalid_argument("mesh::add_triangles(): corners must come in threes.");
    for (const std::int32_t corner : corners) check_corner(vertices, corner);
    const std::size_t first = triangles.size();
    const std::size_t count = corners.size() / 3;
    if (count > static_cast<std::size_t>(INT32_MAX) - first)
        throw std::length_error("mesh::add_triangles(): more triangles than 32-bit indices can name.");

    // Each worker owns a contiguous range of vertices, whose lists only it
    // touches: it reads every corner, in triangle order, and keeps those in
    // its range, so every list grows in the order add_triangle would give.
    // Each also computes the normals of a contiguous range of triangles.
    const std::size_t n = vertices.size();
    const unsigned workers = worker_count(threads, (n + count) / static_cast<std::size_t>(min_items_per_worker));
    auto share = [workers](std::size_t total, std::size_t worker) {
        return share_begin(total, worker, workers);
    };
    worker_pool pool(workers > 1 ? workers : 0);
    try {
        // First room in every list, so that nothing below allocates.
        pool.run(workers, [&](std::size_t worker) {
            const std::size_t lo = share(n, worker), hi = share(n, worker + 1);
            std::vector<std::size_t> uses(hi - lo, 0);
            for (const std::int32_t corner : corners) {
                const auto v = static_cast<std::size_t>(corner);
                if (v >= lo && v < hi) ++uses[v - lo];
            }
            for (std::size_t v = lo; v < hi; ++v)
                vertices[v].triangles.reserve(vertices[v].triangles.size() + uses[v - lo]);
        });
        triangles.resize(first + count);
        pool.run(workers, [&](std::size_t worker) {
            for (std::size_t t = share(count, worker); t < share(count, worker + 1); ++t) {
                const std::int32_t a = corners[3 * t], b = corners[3 * t + 1], c = corners[3 * t + 2];
                triangles[first + t] =
                    triangle{a, b, c, triangle_normal(vertices[a], vertices[b], vertices[c])};
            }
            const std::size_t lo = share(n, worker), hi = share(n, worker + 1);
            for (std::size_t k = 0; k < corners.size(); ++k) {
                const auto v = static_cast<std::size_t>(corners[k]);
                if (v < lo || v >= hi) continue;
                vertices[v].triangles.push_back(static_cast<std::int32_t>(first + k / 3));
                ++vertices[v].triangle_count;
            }
        });
    } catch (...) {
        // Once the lists have room nothing can fail but the triangle
        // table's allocation: take back whatever was added, the newest
        // entries at the end of a list.
        triangles.resize(first);
        for (vertex& v : vertices) {
            while (!v.triangles.empty() && static_cast<std::size_t>(v.triangles.back()) >= first)
                v.triangles.pop_back();
            v.triangle_count = v.triangles.size();
        }
        throw;
    }
}

std::uint64_t mesh::get_vertex_ring(std::uint64_t start, std::int32_t steps,
                                    std::vector<std::uint64_t>& out) const {
    if (steps < 1) throw std::invalid_argument("mesh::get_vertex_ring(): steps must be >= 1.");
    if (start >= vertices.size()) throw_subscript_error();

    // Marks live in a set of the visited vertices, so the cost follows the
    // part of the mesh reached. A vertex is marked when first queued, hence
    // queued once and at its smallest depth; the start is marked when taken.
    std::unordered_set<std::int32_t> marked;
    std::deque<std::pair<std::int32_t, std::int32_t>> queue;
    queue.emplace_back(static_cast<std::int32_t>(start), 0);
    while (!queue.empty()) {
        const auto [v, depth] = queue.front();
        queue.pop_front();
        marked.insert(v);
        if (depth >= steps) continue;
        check_corner(vertices, v);
        for (const std::int32_t t : vertices[v].triangles) {
            if (static_cast<std::uint64_t>(t) >= triangles.size()) throw_subscript_error();
            const triangle& tri = triangles[t];
            for (const std::int32_t corner : {tri.a, tri.b, tri.c}) {
                if (marked.insert(corner).second) queue.emplace_back(corner, depth + 1);
            }
        }
    }

    // Written in place: the result's block is its only allocation, made
    // before any index is written, so when it fails `out` holds none.
    out.clear();
    out.reserve(marked.size());
    for (const std::int32_t v : marked)
        if (static_cast<std::uint64_t>(v) != start) out.push_back(static_cast<std::uint64_t>(v));
    std::sort(out.begin(), out.end());
    return out.size();
}

}  // namespace floodsum
