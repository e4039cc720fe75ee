// An axis-aligned box of points, grown one point or box at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

#include "mesh/point.hpp"
#include "util/arrays.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// Empty until something is added: lo is +infinity and hi -infinity on
// every axis. Coordinates that are NaN leave it unchanged.
struct box {
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};

    void add(const point& p) {
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    void add(const box& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
};

struct position_extent {
    box finite;                   // of the finite positions
    std::int32_t non_finite = 0;  // positions with a coordinate that is not finite
};

// The extent of `positions`, 3 x n values (x, y, z per vertex; n >= 0),
// measured in parts on `pool`. Min and max are exact, so the answer
// does not depend on the parts.
// Throws std::bad_alloc, or stopped_error when the pool is stopped.
inline position_extent measure_positions(const real_array& positions, std::int32_t n,
                                         worker_pool& pool) {
    const std::size_t count = static_cast<std::size_t>(n);
    constexpr std::size_t vertices_per_part = 32768;
    const std::size_t parts = part_count(count, vertices_per_part, pool);
    std::vector<position_extent> extents(parts);
    std::visit(
        [&](auto values) {
            pool.run(parts, [&](std::size_t part) {
                position_extent& e = extents[part];
                for (std::size_t v = share_begin(count, part, parts);
                     v < share_begin(count, part + 1, parts); ++v) {
                    const point p = point_at(values, static_cast<std::int32_t>(v));
                    if (is_finite_point(p))
                        e.finite.add(p);
                    else
                        ++e.non_finite;
                }
            });
        },
        positions);
    position_extent all;
    for (const position_extent& e : extents) {
        all.finite.add(e.finite);
        all.non_finite += e.non_finite;
    }
    return all;
}

}  // namespace floodsum
