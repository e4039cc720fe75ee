#include "mesh/vertex_normals_and_areas.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <variant>

#include "mesh/vertex_triangles.hpp"
#include "util/errors.hpp"
#include "util/thread_policy.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// Parts of a pass are about this size, so that claiming one costs nothing
// beside it.
constexpr std::size_t items_per_part = 8192;

// A triangle's face vector (b - a) x (c - a) and a third of its area.
struct face_share {
    double x, y, z, share;
};

void add(face_share& sum, const face_share& f) {
    sum.x += f.x;
    sum.y += f.y;
    sum.z += f.z;
    sum.share += f.share;
}

template <class position_type, class corner_type>
void compute(const position_type* positions, std::size_t n, const corner_type* corners,
             std::int32_t base, std::size_t m, vertex_triangles& table, double* normals_out,
             double* areas_out, worker_pool& pool) {
    const auto vertices = static_cast<std::int32_t>(n);
    // Checked again, as in every pass, though the table checked them all.
    auto corner = [=](std::size_t t, std::size_t i) {
        return checked_corner_vertex(corners[3 * t + i], base, vertices);
    };

    // Every triangle's face and share.
    uninitialised_vector<face_share> faces(m);
    face_share* const face = faces.data();
    pool.run_ranges(m, part_count(m, items_per_part, pool), [=](std::size_t lo, std::size_t hi) {
        auto at = [positions](std::int32_t v, int axis) {
            return static_cast<double>(positions[3 * static_cast<std::size_t>(v) + axis]);
        };
        for (std::size_t t = lo; t < hi; ++t) {
            const std::int32_t a = corner(t, 0), b = corner(t, 1), c = corner(t, 2);
            const double ux = at(b, 0) - at(a, 0), uy = at(b, 1) - at(a, 1), uz = at(b, 2) - at(a, 2);
            const double wx = at(c, 0) - at(a, 0), wy = at(c, 1) - at(a, 1), wz = at(c, 2) - at(a, 2);
            face_share& f = face[t];
            f.x = uy * wz - uz * wy;
            f.y = uz * wx - ux * wz;
            f.z = ux * wy - uy * wx;
            f.share = std::sqrt((f.x * f.x + f.y * f.y) + f.z * f.z) / 2.0 / 3.0;
        }
    });

    // Each vertex gathers its own sums, in the documented order: its row of
    // triangles sorted, then walked once per corner.
    pool.run_ranges(n, part_count(n, items_per_part, pool), [&, face](std::size_t lo, std::size_t hi) {
        for (std::size_t v = lo; v < hi; ++v) {
            std::int32_t* const first = table.triangles.data() + table.begin(v);
            std::int32_t* const last = table.triangles.data() + table.end(v);
            std::sort(first, last);
            face_share total{0.0, 0.0, 0.0, 0.0};
            for (std::size_t i = 0; i < 3; ++i) {
                face_share corner_sum{0.0, 0.0, 0.0, 0.0};
                for (const std::int32_t* t = first; t < last; ++t) {
                    // A triangle naming v at several corners stands here that
                    // many times; each corner pass counts it once.
                    if (t > first && *t == *(t - 1)) continue;
                    if (corner(static_cast<std::size_t>(*t), i) == static_cast<std::int32_t>(v))
                        add(corner_sum, face[*t]);
                }
                add(total, corner_sum);
            }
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

void compute_vertex_normals_and_areas(const mesh_arrays& mesh, double* normals_out,
                                      double* areas_out, const run_options& run) {
    const std::size_t vertices = static_cast<std::size_t>(mesh.n);
    const std::size_t triangles = static_cast<std::size_t>(mesh.m);
    worker_pool pool(threads_for_items(run.threads, std::int64_t{mesh.n} + mesh.m), run.stop_requested);
    vertex_triangles table = build_vertex_triangles(mesh, pool);
    std::visit(
        [&](auto positions, auto corners) {
            compute(positions, vertices, corners, mesh.triangles.base, triangles, table,
                    normals_out, areas_out, pool);
        },
        mesh.vertices, mesh.triangles.values);
}

}  // namespace floodsum
