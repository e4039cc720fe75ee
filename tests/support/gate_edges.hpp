// Gate values on the rounding edge: thresholds taken from real pairs of
// neighbours, where a flood that rounds its gates in any other order than
// the plain one admits or rejects a vertex the plain flood does not.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/raw_mesh.hpp"

namespace floodsum::testing {

struct gate_edges {
    raw_mesh mesh;
    std::vector<double> dot_threshes;  // for max_dist Inf
    std::vector<double> max_dists;     // for dot_thresh -2 (every normal passes)
};

// A rough 12 x 12 grid with widely spread normals, and, for 40 pairs of
// vertices that share a triangle: the pair's dot product of normals and the
// double just below it; and every distance whose square, computed as the
// flood computes it, is the pair's squared distance or the double just
// below it.
inline gate_edges rough_grid_gate_edges() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    grid_options o;
    o.rows = 12;
    o.cols = 12;
    o.normal_spread = 2.0;
    o.jitter = 0.45;
    o.bumpiness = 0.9;
    gate_edges edges;
    edges.mesh = make_grid_mesh(o, 2024);
    const raw_mesh& raw = edges.mesh;
    random_source pick(5);
    for (int k = 0; k < 40; ++k) {
        const auto t = static_cast<std::size_t>(pick.below(static_cast<std::uint64_t>(raw.m)));
        const auto i = static_cast<std::size_t>(pick.below(3));
        const auto s = static_cast<std::size_t>(raw.triangles[3 * t + i]) - 1;
        const auto w = static_cast<std::size_t>(raw.triangles[3 * t + (i + 1) % 3]) - 1;
        const double* ps = &raw.vertices[3 * s];
        const double* pw = &raw.vertices[3 * w];
        const double* ns = &raw.normals[3 * s];
        const double* nw = &raw.normals[3 * w];
        const double dot = (nw[1] * ns[1] + nw[0] * ns[0]) + nw[2] * ns[2];
        edges.dot_threshes.push_back(dot);
        edges.dot_threshes.push_back(std::nextafter(dot, -inf));
        const double d2 = ((ps[0] - pw[0]) * (ps[0] - pw[0]) + (ps[1] - pw[1]) * (ps[1] - pw[1])) +
                          (ps[2] - pw[2]) * (ps[2] - pw[2]);
        double r = std::nextafter(std::sqrt(d2), 0.0);
        for (int step = 0; step < 4; ++step, r = std::nextafter(r, inf))
            if (r * r == d2 || r * r == std::nextafter(d2, 0.0)) edges.max_dists.push_back(r);
    }
    return edges;
}

}  // namespace floodsum::testing
