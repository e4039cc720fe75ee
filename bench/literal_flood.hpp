// The ring query exactly as its steps read, for the benchmarks' baseline: it
// clears one mark per vertex of the mesh, walks the triangles breadth-first
// and then scans all marks to list the ring. Given to the plain reference
// flood, which also clears its flags for every seed, it makes a flood that
// costs O(N) for every seed and for every dequeued vertex.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "mesh/mesh.hpp"

namespace floodsum::bench {

struct literal_ring_query {
    void operator()(const mesh& surface, std::uint64_t start,
                    std::vector<std::uint64_t>& out) const {
        const std::size_t n = surface.vertices.size();
        std::vector<bool> marked(n, false);
        std::deque<std::pair<std::int32_t, std::int32_t>> queue;
        queue.emplace_back(static_cast<std::int32_t>(start), 0);
        while (!queue.empty()) {
            const auto [v, depth] = queue.front();
            queue.pop_front();
            marked[static_cast<std::size_t>(v)] = true;
            if (depth >= 1) continue;
            for (const std::int32_t t :
                 surface.vertices.at(static_cast<std::size_t>(v)).triangles) {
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
};

}  // namespace floodsum::bench
