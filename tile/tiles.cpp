#include "tile/tiles.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <variant>

#include "mesh/vertex_triangles.hpp"
#include "patch/gates.hpp"
#include "tile/partition.hpp"
#include "tile/tile_builder.hpp"
#include "util/errors.hpp"
#include "util/thread_policy.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// Triangles per part of the corner check: enough that claiming a part costs
// nothing beside it, few enough that a lone worker polls the stop check
// often.
constexpr std::size_t triangles_per_part = 65536;

// Throws when a corner names no vertex: the check a call's preparation makes.
void check_corners(const mesh_arrays& mesh, std::int32_t n, std::size_t m, worker_pool& pool) {
    std::visit(
        [&](auto corners) {
            pool.run_ranges(m, part_count(m, triangles_per_part, pool), [&](std::size_t lo, std::size_t hi) {
                for (std::size_t k = 3 * lo; k < 3 * hi; ++k)
                    checked_corner_vertex(corners[k], mesh.triangles.base, n);
            });
        },
        mesh.triangles.values);
}

}  // namespace

bool plan_is_whole(const position_extent& extent, std::int32_t n, double max_dist, std::int32_t wanted) {
    const double r2 = max_dist * max_dist;
    if (n == 0 || wanted <= 1 || !(r2 < std::numeric_limits<double>::infinity())) return true;
    return extent.non_finite < n && box_diagonal2(extent.finite) <= r2;
}

tile_plan plan_tiles(const mesh_arrays& mesh, double dot_thresh, double max_dist,
                     std::int32_t wanted, const run_options& run) {
    const std::int32_t n = mesh.n;
    const std::int32_t m = mesh.m;
    worker_pool pool(threads_for_items(run.threads, std::int64_t{n} + m), run.stop_requested);
    tile_plan plan;
    plan.whole = true;
    // Every corner is checked before any plan is returned: by the triangles
    // of every vertex when the mesh is cut, by a pass of its own otherwise.
    // The positions are measured only when the counts and max_dist leave
    // the answer open: an empty extent makes no plan whole by its box.
    position_extent extent;
    bool whole = plan_is_whole(extent, n, max_dist, wanted);
    if (!whole) {
        extent = measure_positions(mesh.vertices, mesh.n, pool);
        whole = plan_is_whole(extent, n, max_dist, wanted);
    }
    if (whole) {
        check_corners(mesh, n, static_cast<std::size_t>(m), pool);
        return plan;
    }

    const seed_partition partition = partition_seeds(mesh, extent, wanted, pool);
    const vertex_triangles triangles = build_vertex_triangles(mesh, pool);
    plan.tiles = build_tiles(mesh, triangles, partition, dot_thresh, max_dist * max_dist, pool);
    for (const tile& one : plan.tiles) {
        if (one.vertex_ids.size() == static_cast<std::size_t>(n)) {
            plan.tiles.clear();
            return plan;
        }
    }
    plan.whole = false;
    return plan;
}

}  // namespace floodsum
