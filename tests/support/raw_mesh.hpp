// Generated meshes in the raw column-major form a host hands over, for the
// tests, the benchmarks and the fuzzers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "util/mesh_arrays.hpp"

namespace floodsum::testing {

struct raw_mesh {
    std::int32_t n = 0;              // vertices
    std::int32_t m = 0;              // triangles
    std::vector<double> vertices;    // 3 x n
    std::vector<double> triangles;   // 3 x m, one-based corners
    std::vector<double> normals;     // 3 x n
    std::vector<double> areas;       // n
};

// Deterministic random numbers, the same on every standard library (the
// standard distributions are not).
class random_source {
public:
    explicit random_source(std::uint64_t seed) : engine_(seed) {}
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }  // [0, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    std::uint64_t below(std::uint64_t bound) { return engine_() % bound; }
    bool chance(double p) { return uniform() < p; }

private:
    std::mt19937_64 engine_;
};

struct grid_options {
    std::int32_t rows = 8;
    std::int32_t cols = 8;
    std::int32_t components = 1;      // separate grids, side by side
    std::int32_t isolated = 0;        // vertices no triangle touches
    double jitter = 0.3;              // in-plane noise, in grid spacings
    double bumpiness = 0.2;           // height noise
    double normal_spread = 0.3;       // tilt of the normals away from +z
    double duplicate_triangles = 0;   // share of triangles added twice
    double degenerate_triangles = 0;  // share with a repeated corner
    double special_values = 0;        // share of NaN positions / normals, signed-zero areas
    bool shuffle = true;              // number vertices in random order
};

// Noisy grids of two triangles per cell, rows x cols vertices each.
inline raw_mesh make_grid_mesh(const grid_options& o, std::uint64_t seed) {
    random_source rng(seed);
    const std::int32_t per_grid = o.rows * o.cols;
    const std::int32_t n = per_grid * o.components + o.isolated;

    std::vector<std::int32_t> number(static_cast<std::size_t>(n));
    std::iota(number.begin(), number.end(), 0);
    if (o.shuffle)
        for (std::size_t i = number.size(); i > 1; --i)
            std::swap(number[i - 1], number[rng.below(i)]);

    raw_mesh mesh;
    mesh.n = n;
    mesh.vertices.resize(3 * static_cast<std::size_t>(n));
    mesh.normals.resize(3 * static_cast<std::size_t>(n));
    mesh.areas.resize(static_cast<std::size_t>(n));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t grid = k / per_grid, cell = k % per_grid;
        const double x = (k < per_grid * o.components) ? cell % o.cols + grid * (o.cols + 3.0)
                                                       : -10.0 - k;
        const double y = (k < per_grid * o.components) ? cell / o.cols : 0.0;
        double* p = &mesh.vertices[3 * static_cast<std::size_t>(number[k])];
        p[0] = x + rng.uniform(-o.jitter, o.jitter);
        p[1] = y + rng.uniform(-o.jitter, o.jitter);
        p[2] = rng.uniform(-o.bumpiness, o.bumpiness);
        double* q = &mesh.normals[3 * static_cast<std::size_t>(number[k])];
        const double nx = rng.uniform(-o.normal_spread, o.normal_spread);
        const double ny = rng.uniform(-o.normal_spread, o.normal_spread);
        const double len = std::sqrt(nx * nx + ny * ny + 1.0);
        q[0] = nx / len;
        q[1] = ny / len;
        q[2] = 1.0 / len;
        mesh.areas[number[k]] = rng.uniform(0.25, 1.75);
        if (rng.chance(o.special_values)) p[rng.below(3)] = nan;
        if (rng.chance(o.special_values)) q[rng.below(3)] = nan;
        if (rng.chance(o.special_values)) mesh.areas[number[k]] = rng.chance(0.5) ? -0.0 : 0.0;
    }

    auto add = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        for (const std::int32_t corner : {a, b, c})
            mesh.triangles.push_back(static_cast<double>(number[corner]) + 1.0);
        ++mesh.m;
    };
    for (std::int32_t g = 0; g < o.components; ++g) {
        const std::int32_t base = g * per_grid;
        for (std::int32_t r = 0; r + 1 < o.rows; ++r) {
            for (std::int32_t c = 0; c + 1 < o.cols; ++c) {
                const std::int32_t v00 = base + r * o.cols + c, v01 = v00 + 1;
                const std::int32_t v10 = v00 + o.cols, v11 = v10 + 1;
                add(v00, v01, v11);
                add(v00, v11, v10);
                if (rng.chance(o.duplicate_triangles)) add(v00, v01, v11);
                if (rng.chance(o.degenerate_triangles)) add(v10, v10, v01);
            }
        }
    }
    return mesh;
}

// The triangle corners of a generated mesh as zero-based vertex indices, in
// column order (generated corners are whole numbers from 1 to n).
// The mesh's arrays as a host hands them to the core (one-based corners).
inline mesh_arrays arrays_of(const raw_mesh& mesh) {
    return mesh_arrays{mesh.vertices.data(), mesh.n, mesh.triangles.data(), mesh.m, mesh.normals.data()};
}

inline std::vector<std::int32_t> zero_based_corners(const raw_mesh& mesh) {
    std::vector<std::int32_t> corners;
    corners.reserve(mesh.triangles.size());
    for (const double value : mesh.triangles) corners.push_back(static_cast<std::int32_t>(value) - 1);
    return corners;
}

// A mesh that takes one worker through more seeds than 16-bit visited
// stamps count, with the sums its flood must give under dot_thresh 0.5 and
// max_dist 1.0. The triangle (0, 65535, 65536) lies on a line 0.6 apart and
// every other vertex is alone: seed 0 admits 65535 and marks 65536 without
// admitting it, and seed 65535, the first after the wrap, has seed 0's
// stamp. It admits both other corners only if the wrap cleared every stamp
// seed 0 set, 65536's too, which lies beyond every vertex seed 0 admitted.
struct stamp_wrap_case {
    raw_mesh mesh;
    std::vector<double> want;
};

inline stamp_wrap_case stamp_wrap_mesh() {
    stamp_wrap_case c;
    raw_mesh& raw = c.mesh;
    raw.n = 65537;
    raw.m = 1;
    for (std::int32_t v = 0; v < raw.n; ++v) {
        const double x = v == 0 ? 0.0 : v == 65535 ? 0.6 : v == 65536 ? 1.2 : 0.001 * (v % 3);
        raw.vertices.insert(raw.vertices.end(), {x, 0.001 * (v % 5), 0.0});
        raw.normals.insert(raw.normals.end(), {0.0, 0.0, 1.0});
    }
    raw.areas.assign(static_cast<std::size_t>(raw.n), 1.0);
    raw.triangles = {1, 65536, 65537};
    c.want.assign(static_cast<std::size_t>(raw.n), 1.0);
    c.want[0] = c.want[65536] = 2.0;
    c.want[65535] = 3.0;
    return c;
}

}  // namespace floodsum::testing
