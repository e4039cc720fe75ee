#include "mesh/vertex_order.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mesh/box.hpp"
#include "mesh/point.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

constexpr int cell_bits = 7;    // per axis: 128 cells
constexpr int key_bits = 3 * cell_bits;
constexpr int digit_bits = 11;  // per radix pass: two over 21-bit keys
constexpr std::size_t digits = std::size_t{1} << digit_bits;
constexpr std::size_t vertices_per_part = 32768;

// Spreads the low 10 bits of v to every third bit.
std::uint32_t spread_bits(std::uint32_t v) {
    v &= 0x3ffu;
    v = (v | (v << 16)) & 0x030000ffu;
    v = (v | (v << 8)) & 0x0300f00fu;
    v = (v | (v << 4)) & 0x030c30c3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

struct keyed_vertex {
    std::uint32_t key;
    std::int32_t vertex;
};

// The cell of coordinate c along an axis that starts at lo and has `scale`
// cells per unit; coordinates outside the box land in its end cells.
std::uint32_t cell(double c, double lo, double scale) {
    constexpr double last = static_cast<double>((1u << cell_bits) - 1);
    const double t = (c - lo) * scale;
    if (!(t >= 0.0)) return 0;
    if (!(t < last)) return (1u << cell_bits) - 1;
    return static_cast<std::uint32_t>(t);
}

// Morton keys of all vertices, in the caller's order, in cells over `all`,
// the box of the finite positions.
template <class T>
void make_keys(const T* xyz, std::size_t n, const box& all, std::size_t parts, worker_pool& pool,
               uninitialised_vector<keyed_vertex>& keyed) {
    // Cubic cells, sized by the longest side, so that the curve follows
    // distance alike along every axis (a flat scan stays in few layers).
    double extent = 0.0;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, all.hi[a] - all.lo[a]);
    double scale = static_cast<double>(1u << cell_bits) / extent;
    if (!(extent > 0.0 && std::isfinite(scale))) scale = 0.0;

    keyed.resize(n);
    pool.run(parts, [&](std::size_t part) {
        for (std::size_t i = share_begin(n, part, parts); i < share_begin(n, part + 1, parts); ++i) {
            const point p = point_at(xyz, static_cast<std::int32_t>(i));
            std::uint32_t key = 0;
            if (is_finite_point(p))
                key = spread_bits(cell(p.x, all.lo[0], scale)) |
                      spread_bits(cell(p.y, all.lo[1], scale)) << 1 |
                      spread_bits(cell(p.z, all.lo[2], scale)) << 2;
            keyed[i] = keyed_vertex{key, static_cast<std::int32_t>(i)};
        }
    });
}

// Stable sort of `from` by key, least significant digit first, each pass
// over contiguous parts: a histogram per part, then every part scatters its
// vertices in order to where its digits start. The result is in `from`.
void sort_by_key(uninitialised_vector<keyed_vertex>& from, std::size_t parts, worker_pool& pool) {
    const std::size_t n = from.size();
    uninitialised_vector<keyed_vertex> to(n);
    std::vector<std::size_t> starts(parts * digits);
    for (int shift = 0; shift < key_bits; shift += digit_bits) {
        auto digit = [shift](const keyed_vertex& k) { return (k.key >> shift) & (digits - 1); };
        pool.run(parts, [&](std::size_t part) {
            std::size_t* count = &starts[part * digits];
            std::fill(count, count + digits, 0);
            for (std::size_t i = share_begin(n, part, parts); i < share_begin(n, part + 1, parts); ++i)
                ++count[digit(from[i])];
        });
        std::size_t at = 0;
        bool one_digit = false;
        for (std::size_t d = 0; d < digits; ++d) {
            std::size_t in_digit = 0;
            for (std::size_t part = 0; part < parts; ++part) {
                const std::size_t count = starts[part * digits + d];
                starts[part * digits + d] = at;
                at += count;
                in_digit += count;
            }
            one_digit = one_digit || in_digit == n;
        }
        if (one_digit) continue;  // every key has this digit: the pass would change nothing
        pool.run(parts, [&](std::size_t part) {
            std::size_t* next = &starts[part * digits];
            for (std::size_t i = share_begin(n, part, parts); i < share_begin(n, part + 1, parts); ++i)
                to[next[digit(from[i])]++] = from[i];
        });
        from.swap(to);
    }
}

}  // namespace

vertex_order spatial_order(const real_array& vertices, std::int32_t n, worker_pool& pool) {
    const std::size_t count = static_cast<std::size_t>(n);
    const std::size_t parts = part_count(count, vertices_per_part, pool);
    uninitialised_vector<keyed_vertex> keyed;
    const box all = measure_positions(vertices, n, pool).finite;
    std::visit([&](auto xyz) { make_keys(xyz, count, all, parts, pool, keyed); }, vertices);
    sort_by_key(keyed, parts, pool);

    vertex_order order;
    order.old_of_new.resize(count);
    order.new_of_old.resize(count);
    pool.run(parts, [&](std::size_t part) {
        for (std::size_t i = share_begin(count, part, parts); i < share_begin(count, part + 1, parts);
             ++i) {
            order.old_of_new[i] = keyed[i].vertex;
            order.new_of_old[static_cast<std::size_t>(keyed[i].vertex)] = static_cast<std::int32_t>(i);
        }
    });
    return order;
}

bool numbering_is_local(const mesh_arrays& mesh) {
    const std::int32_t n = mesh.n, m = mesh.m;
    // Below this many vertices the flood's arrays stay in the caches anyway.
    constexpr std::int32_t cached_vertices = 1 << 16;
    // Index gaps beyond this reach memory a flood sweeping the seeds in
    // order no longer holds in its cache.
    constexpr std::int64_t near = 8192;
    constexpr std::int64_t samples = 4096;
    if (n < cached_vertices || m == 0) return true;
    return std::visit(
        [&](auto values) {
            std::int64_t far = 0, seen = 0;
            for (std::int64_t k = 0; k < samples; ++k) {
                const std::int64_t t = k * m / samples;
                std::int64_t lo = n, hi = -1;
                for (int c = 0; c < 3; ++c) {
                    const std::int64_t v = corner_vertex(values[3 * t + c], mesh.triangles.base, n);
                    if (v < 0) continue;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                if (hi < 0) continue;
                ++seen;
                far += hi - lo > near;
            }
            // Local when fewer than one sampled triangle in sixteen spans far.
            return far * 16 < seen;
        },
        mesh.triangles.values);
}

}  // namespace floodsum
