#include "mesh/vertex_normals_and_areas.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "util/errors.hpp"
#include "util/parallel.hpp"

namespace floodsum {

namespace {

// Parts of a pass are about this size, so that claiming one costs nothing
// beside it.
constexpr std::size_t items_per_part = 8192;

std::size_t parts_for(std::size_t items, const worker_pool& pool) {
    return std::max<std::size_t>(
        1, std::min<std::size_t>((items + items_per_part - 1) / items_per_part, 8 * std::size_t{pool.size()}));
}

// A triangle's face vector (b - a) x (c - a) and a third of its area.
struct face_share {
    double x, y, z, share;
};

template <class position_type, class corner_type>
void compute(const position_type* positions, std::size_t n, const corner_type* corners,
             std::int32_t base, std::size_t m, double* normals_out, double* areas_out,
             worker_pool& pool) {
    const auto vertices = static_cast<std::int32_t>(n);
    const std::size_t triangle_parts = parts_for(m, pool);
    const std::size_t vertex_parts = parts_for(n, pool);
    // A lone worker need not pay for locked instructions.
    const bool shared = pool.size() > 1;

    fresh_vector<std::atomic<std::uint64_t>> counts(n);
    std::atomic<std::uint64_t>* const count = counts.data();
    pool.run_ranges(n, vertex_parts, [count](std::size_t lo, std::size_t hi) {
        for (std::size_t v = lo; v < hi; ++v) count[v].store(0, std::memory_order_relaxed);
    });

    // Every corner checked and counted, every triangle's face and share.
    fresh_vector<face_share> faces(m);
    face_share* const face = faces.data();
    pool.run_ranges(m, triangle_parts, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t t = lo; t < hi; ++t) {
            std::size_t c[3];
            for (int i = 0; i < 3; ++i) {
                const std::int32_t v = corner_vertex(corners[3 * t + i], base, vertices);
                if (v < 0) throw bad_corner_error();
                c[i] = static_cast<std::size_t>(v);
                relaxed_add(count[c[i]], std::uint64_t{1}, shared);
            }
            auto at = [positions](std::size_t v, int axis) {
                return static_cast<double>(positions[3 * v + axis]);
            };
            const double ux = at(c[1], 0) - at(c[0], 0), uy = at(c[1], 1) - at(c[0], 1),
                         uz = at(c[1], 2) - at(c[0], 2);
            const double wx = at(c[2], 0) - at(c[0], 0), wy = at(c[2], 1) - at(c[0], 1),
                         wz = at(c[2], 2) - at(c[0], 2);
            face_share& f = face[t];
            f.x = uy * wz - uz * wy;
            f.y = uz * wx - ux * wz;
            f.z = ux * wy - uy * wx;
            f.share = std::sqrt((f.x * f.x + f.y * f.y) + f.z * f.z) / 2.0 / 3.0;
        }
    });

    // Each vertex's corners, as slot * m + t for corner slot (0, 1, 2 for
    // a, b, c) of triangle t: rows sorted by this key list the triangles in
    // the order of addition.
    fresh_vector<std::uint64_t> offsets(n + 1);
    std::uint64_t* const offset = offsets.data();
    offset[0] = 0;
    for (std::size_t v = 0; v < n; ++v) offset[v + 1] = offset[v] + count[v].load(std::memory_order_relaxed);
    fresh_vector<std::uint64_t> keys(offset[n]);
    std::uint64_t* const key = keys.data();
    pool.run_ranges(m, triangle_parts, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t t = lo; t < hi; ++t) {
            for (std::size_t i = 0; i < 3; ++i) {
                const auto v = static_cast<std::size_t>(corner_vertex(corners[3 * t + i], base, vertices));
                const std::uint64_t before = relaxed_add(count[v], ~std::uint64_t{0}, shared);
                key[offset[v] + before - 1] = i * m + t;
            }
        }
    });

    pool.run_ranges(n, vertex_parts, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t v = lo; v < hi; ++v) {
            std::uint64_t* const first = key + offset[v];
            std::uint64_t* const last = key + offset[v + 1];
            std::sort(first, last);
            face_share total{0.0, 0.0, 0.0, 0.0};
            face_share slot_sum{0.0, 0.0, 0.0, 0.0};
            std::uint64_t slot_end = m;  // keys below it belong to the current slot
            for (const std::uint64_t* k = first; k < last; ++k) {
                if (*k >= slot_end) {
                    total.x += slot_sum.x;
                    total.y += slot_sum.y;
                    total.z += slot_sum.z;
                    total.share += slot_sum.share;
                    slot_sum = face_share{0.0, 0.0, 0.0, 0.0};
                    while (*k >= slot_end) slot_end += m;
                }
                const face_share& f = face[*k - (slot_end - m)];
                slot_sum.x += f.x;
                slot_sum.y += f.y;
                slot_sum.z += f.z;
                slot_sum.share += f.share;
            }
            total.x += slot_sum.x;
            total.y += slot_sum.y;
            total.z += slot_sum.z;
            total.share += slot_sum.share;
            double length = std::sqrt((total.x * total.x + total.y * total.y) + total.z * total.z);
            if (length == 0.0) length = 1.0;
            normals_out[3 * v] = total.x / length;
            normals_out[3 * v + 1] = total.y / length;
            normals_out[3 * v + 2] = total.z / length;
            areas_out[v] = total.share;
        }
    });
}

}  // namespace

void compute_vertex_normals_and_areas(const mesh_arrays& mesh, double* normals_out, double* areas_out, unsigned threads,
                                      const std::function<bool()>& stop_requested) {
    const std::size_t vertices = mesh.n > 0 ? static_cast<std::size_t>(mesh.n) : 0;
    const std::size_t triangles = mesh.m > 0 ? static_cast<std::size_t>(mesh.m) : 0;
    worker_pool pool(threads_for_items(threads, std::int64_t{mesh.n} + mesh.m), stop_requested);
    std::visit(
        [&](auto positions, auto corners) {
            compute(positions, vertices, corners, mesh.triangles.base, triangles, normals_out,
                    areas_out, pool);
        },
        mesh.vertices, mesh.triangles.values);
}

}  // namespace floodsum
