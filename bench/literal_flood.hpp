// The patch flood exactly as its steps read, for the benchmarks' baseline:
// the flags cleared for every seed, and for every vertex taken from the
// queue a ring query that clears one mark per vertex of the mesh, walks the
// triangles breadth-first and then scans all marks to list the ring. Every
// seed costs O(N), and so does every dequeued vertex.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "patch/patch_areas.hpp"

namespace floodsum::bench {

inline void literal_vertex_ring(const mesh& surface, std::uint64_t start, std::int32_t steps,
                                std::vector<std::uint64_t>& out) {
    const std::size_t n = surface.vertices.size();
    std::vector<bool> marked(n, false);
    std::deque<std::pair<std::int32_t, std::int32_t>> queue;
    queue.emplace_back(static_cast<std::int32_t>(start), 0);
    while (!queue.empty()) {
        const auto [v, depth] = queue.front();
        queue.pop_front();
        marked[static_cast<std::size_t>(v)] = true;
        if (depth >= steps) continue;
        for (const std::int32_t t : surface.vertices.at(static_cast<std::size_t>(v)).triangles) {
            const triangle& tri = surface.triangles.at(static_cast<std::size_t>(t));
            for (const std::int32_t corner : {tri.a, tri.b, tri.c}) {
                if (!marked[static_cast<std::size_t>(corner)]) {
                    queue.emplace_back(corner, depth + 1);
                    marked[static_cast<std::size_t>(corner)] = true;
                }
            }
        }
    }
    out.clear();
    for (std::size_t i = 0; i < n; ++i)
        if (marked[i] && i != start) out.push_back(i);
}

inline void literal_patch_areas(const patch_input& input, const double* area, double dot_thresh,
                                double max_dist, double* out) {
    const std::size_t n = input.positions.size();
    const double r2 = max_dist * max_dist;
    std::vector<std::int32_t> flags(n);
    std::deque<std::int32_t> queue;
    std::vector<std::uint64_t> ring;
    for (std::size_t s = 0; s < n; ++s) {
        out[s] = 0.0;
        for (std::size_t i = 0; i < n; ++i) flags[i] = 0;
        queue.clear();
        queue.push_back(static_cast<std::int32_t>(s));
        flags[s] = 1;
        const point& ps = input.positions[s];
        const point& ns = input.normals[s];
        while (!queue.empty()) {
            const std::int32_t v = queue.front();
            queue.pop_front();
            out[s] = area[v] + out[s];
            literal_vertex_ring(input.mesh, static_cast<std::uint64_t>(v), 1, ring);
            for (const std::uint64_t index : ring) {
                const auto w = static_cast<std::int32_t>(index);
                if (flags[w]) continue;
                flags[w] = 1;
                const point& pw = input.positions[w];
                const double d2 = ((ps.x - pw.x) * (ps.x - pw.x) + (ps.y - pw.y) * (ps.y - pw.y)) +
                                  (ps.z - pw.z) * (ps.z - pw.z);
                if (d2 > r2) continue;
                const point& nw = input.normals[w];
                if ((nw.y * ns.y + nw.x * ns.x) + nw.z * ns.z > dot_thresh) queue.push_back(w);
            }
        }
    }
}

}  // namespace floodsum::bench
