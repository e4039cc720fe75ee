// The patch-area computation written plainly, one step after another, with
// none of the product's bookkeeping: a flag per vertex cleared for every
// seed, a FIFO queue, and the mesh's own ring query for every vertex taken
// from the queue. Slow (O(N) per seed and per dequeued vertex) and obviously
// right; the product's sums must equal its sums bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <iostream>
#include <vector>

#include "mesh/mesh.hpp"
#include "raw_mesh.hpp"

namespace floodsum::testing {

// Corner value to zero-based index: (value - 1.0) truncated toward zero; a
// difference outside the 32-bit range (or NaN) is reported as -1, which the
// mesh rejects like any other index that names no vertex.
inline std::int32_t reference_corner(double value) {
    const double whole = std::trunc(value - 1.0);  // NaN stays NaN and fails both tests
    if (whole >= -2147483648.0 && whole <= 2147483647.0) return static_cast<std::int32_t>(whole);
    return -1;
}

// The mesh's own ring query, one step.
struct mesh_ring_query {
    void operator()(const mesh& surface, std::uint64_t v, std::vector<std::uint64_t>& ring) const {
        surface.get_vertex_ring(v, 1, ring);
    }
};

// Sums of every seed's patch. Throws what the mesh throws for a bad corner.
// Writes the progress lines to `progress`. `ring_query(surface, v, ring)`
// lists the neighbours of v in ascending order; the benchmarks pass one that
// works as literally as its steps read.
template <class ring_query_type = mesh_ring_query>
std::vector<double> reference_patch_areas(const raw_mesh& raw, double dot_thresh,
                                          double max_dist, std::ostream& progress,
                                          ring_query_type ring_query = {}) {
    const std::int32_t n = raw.n;
    std::vector<point> positions(n), normals(n);
    for (std::int32_t i = 0; i < n; ++i) {
        positions[i] = {raw.vertices[3 * i], raw.vertices[3 * i + 1], raw.vertices[3 * i + 2]};
        normals[i] = {raw.normals[3 * i], raw.normals[3 * i + 1], raw.normals[3 * i + 2]};
    }
    mesh surface;
    surface.set_vertices(positions);
    for (std::int32_t t = 0; t < raw.m; ++t)
        surface.add_triangle(reference_corner(raw.triangles[3 * t]),
                             reference_corner(raw.triangles[3 * t + 1]),
                             reference_corner(raw.triangles[3 * t + 2]));

    const double r2 = max_dist * max_dist;
    std::vector<double> out(n, +0.0);
    std::vector<std::int32_t> flags(n, 0);
    std::deque<std::int32_t> queue;
    std::vector<std::uint64_t> ring;
    for (std::int32_t s = 0; s < n; ++s) {
        if (s % 1000 == 0)
            progress << static_cast<double>(s) * 100.0 / static_cast<double>(n) << "%"
                     << std::endl;
        for (std::int32_t i = 0; i < n; ++i) flags[i] = 0;
        queue.clear();
        queue.push_back(s);
        flags[s] = 1;
        while (!queue.empty()) {
            const std::int32_t v = queue.front();
            queue.pop_front();
            out[s] = raw.areas[v] + out[s];
            ring_query(surface, static_cast<std::uint64_t>(v), ring);
            for (const std::uint64_t index : ring) {
                const auto w = static_cast<std::int32_t>(index);
                if (flags[w]) continue;
                flags[w] = 1;
                const point& ps = positions[s];
                const point& pw = positions[w];
                const double d2 = ((ps.x - pw.x) * (ps.x - pw.x) + (ps.y - pw.y) * (ps.y - pw.y)) +
                                  (ps.z - pw.z) * (ps.z - pw.z);
                if (d2 > r2) continue;
                const point& ns = normals[s];
                const point& nw = normals[w];
                const double dot = (nw.y * ns.y + nw.x * ns.x) + nw.z * ns.z;
                if (dot > dot_thresh) queue.push_back(w);
            }
        }
    }
    return out;
}

}  // namespace floodsum::testing
