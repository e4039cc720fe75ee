// A tile plan's tiles as meshes of their own, and the sums of a call on each
// put back in the whole mesh's order, for the tests, the benchmarks and the
// fuzzers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/raw_mesh.hpp"
#include "tile/tiles.hpp"

namespace floodsum::testing {

// The tile as a mesh of its own, in the raw form a host would hand over.
inline raw_mesh tile_mesh(const raw_mesh& raw, const tile& t) {
    raw_mesh out;
    out.n = static_cast<std::int32_t>(t.vertex_ids.size());
    out.m = static_cast<std::int32_t>(t.triangles.size() / 3);
    out.vertices.reserve(3 * t.vertex_ids.size());
    out.normals.reserve(3 * t.vertex_ids.size());
    out.areas.reserve(t.vertex_ids.size());
    for (const std::int32_t v : t.vertex_ids) {
        for (int a = 0; a < 3; ++a) {
            out.vertices.push_back(raw.vertices[3 * static_cast<std::size_t>(v) + a]);
            out.normals.push_back(raw.normals[3 * static_cast<std::size_t>(v) + a]);
        }
        out.areas.push_back(raw.areas[static_cast<std::size_t>(v)]);
    }
    out.triangles.reserve(t.triangles.size());
    for (const std::int32_t c : t.triangles) out.triangles.push_back(c + 1.0);
    return out;
}

// Checks the plan's shape (ascending vertices, seeds covering every vertex
// once, corners inside the tile) and returns the sums that `call` (a
// raw_mesh and the positions of its seeds to one sum per seed, in their
// order) gives each tile's seeds, in the whole mesh's order; on a whole
// plan, call's sums of every vertex of the whole mesh. What is wrong, if
// anything, goes into `problem`.
template <class call_type>
std::vector<double> tiled_sums(const raw_mesh& raw, const tile_plan& plan, call_type&& call,
                               std::string& problem) {
    if (plan.whole) {
        if (!plan.tiles.empty()) problem = "a whole plan with tiles";
        std::vector<std::int32_t> every(static_cast<std::size_t>(std::max(raw.n, 0)));
        for (std::size_t v = 0; v < every.size(); ++v) every[v] = static_cast<std::int32_t>(v);
        return call(raw, every);
    }
    std::vector<double> out(static_cast<std::size_t>(raw.n), std::numeric_limits<double>::quiet_NaN());
    std::vector<int> answered(static_cast<std::size_t>(raw.n), 0);
    for (std::size_t k = 0; k < plan.tiles.size(); ++k) {
        const tile& t = plan.tiles[k];
        if (!std::is_sorted(t.vertex_ids.begin(), t.vertex_ids.end()) ||
            std::adjacent_find(t.vertex_ids.begin(), t.vertex_ids.end()) != t.vertex_ids.end())
            problem = "tile " + std::to_string(k) + ": vertices not strictly ascending";
        for (const std::int32_t v : t.vertex_ids)
            if (v < 0 || v >= raw.n) problem = "tile " + std::to_string(k) + ": a vertex outside the mesh";
        for (const std::int32_t s : t.seeds)
            if (s < 0 || static_cast<std::size_t>(s) >= t.vertex_ids.size())
                problem = "tile " + std::to_string(k) + ": a seed outside the tile";
        if (t.seeds.empty()) problem = "tile " + std::to_string(k) + ": no seeds";
        if (t.vertex_ids.size() == static_cast<std::size_t>(raw.n))
            problem = "tile " + std::to_string(k) + " holds the whole mesh";
        for (const std::int32_t c : t.triangles)
            if (c < 0 || static_cast<std::size_t>(c) >= t.vertex_ids.size())
                problem = "tile " + std::to_string(k) + ": corner outside the tile";
        if (!problem.empty()) return out;
        const std::vector<double> sums = call(tile_mesh(raw, t), t.seeds);
        if (sums.size() != t.seeds.size()) problem = "tile " + std::to_string(k) + ": not one sum per seed";
        if (!problem.empty()) return out;
        for (std::size_t i = 0; i < t.seeds.size(); ++i) {
            const std::int32_t v = t.vertex_ids[static_cast<std::size_t>(t.seeds[i])];
            ++answered[static_cast<std::size_t>(v)];
            out[static_cast<std::size_t>(v)] = sums[i];
        }
    }
    for (std::size_t v = 0; v < answered.size(); ++v)
        if (answered[v] != 1)
            problem = "vertex " + std::to_string(v) + " answered " + std::to_string(answered[v]) + " times";
    return out;
}

}  // namespace floodsum::testing
