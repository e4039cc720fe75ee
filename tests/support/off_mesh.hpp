// Meshes users have, for the tests and the benchmarks: an OFF file read into
// the raw column-major form a host hands over, with the vertex normals and
// areas the example scripts give it; its midpoint subdivision, for sizes
// that users reach; and a random renumbering, for the memory access of a
// mesh whose vertex order follows nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/raw_mesh.hpp"

namespace floodsum::testing {

// The corners of `mesh` as zero-based vertex indices, in column order.
// Throws std::out_of_range when a corner is not a whole number from 1 to n,
// std::invalid_argument when the triangle array is not 3 x m.
inline std::vector<std::int32_t> checked_corners(const raw_mesh& mesh) {
    if (mesh.m < 0 || mesh.triangles.size() != 3 * static_cast<std::size_t>(mesh.m))
        throw std::invalid_argument("checked_corners: the triangle array is not 3 x m");
    std::vector<std::int32_t> corners;
    corners.reserve(mesh.triangles.size());
    for (const double value : mesh.triangles) {
        // The comparisons fail for NaN too, so only values 1..n get converted.
        if (!(value >= 1.0 && value <= static_cast<double>(mesh.n)) || std::trunc(value) != value)
            throw std::out_of_range("checked_corners: a corner names no vertex");
        corners.push_back(static_cast<std::int32_t>(value) - 1);
    }
    return corners;
}

// Throws std::invalid_argument, naming `caller`, unless the position array
// of `mesh` is 3 x n.
inline void check_positions(const raw_mesh& mesh, const char* caller) {
    if (mesh.n < 0 || mesh.vertices.size() != 3 * static_cast<std::size_t>(mesh.n))
        throw std::invalid_argument(std::string(caller) + ": the position array is not 3 x n");
}

// Recomputes the normals and areas of `mesh` from its positions and
// triangles: each vertex's normal is the sum of the cross products
// (b - a) x (c - a) of its triangles (so weighted by their areas), made unit
// length (a zero sum stays zero), and its area a third of each of its
// triangles' areas, so that the areas add up to the surface's. A triangle
// naming a vertex at two corners counts twice there. Throws what
// checked_corners throws, and std::invalid_argument when the position array
// is not 3 x n.
inline void set_normals_and_areas(raw_mesh& mesh) {
    const std::vector<std::int32_t> corners = checked_corners(mesh);
    check_positions(mesh, "set_normals_and_areas");
    const std::size_t n = static_cast<std::size_t>(mesh.n);
    mesh.normals.assign(3 * n, 0.0);
    mesh.areas.assign(n, 0.0);
    const double* p = mesh.vertices.data();
    for (std::size_t t = 0; t < corners.size() / 3; ++t) {
        const std::size_t a = 3 * static_cast<std::size_t>(corners[3 * t]);
        const std::size_t b = 3 * static_cast<std::size_t>(corners[3 * t + 1]);
        const std::size_t c = 3 * static_cast<std::size_t>(corners[3 * t + 2]);
        const double u[3] = {p[b] - p[a], p[b + 1] - p[a + 1], p[b + 2] - p[a + 2]};
        const double w[3] = {p[c] - p[a], p[c + 1] - p[a + 1], p[c + 2] - p[a + 2]};
        const double face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                u[0] * w[1] - u[1] * w[0]};
        const double third =
            std::sqrt((face[0] * face[0] + face[1] * face[1]) + face[2] * face[2]) / 2.0 / 3.0;
        for (const std::size_t corner : {a, b, c}) {
            for (std::size_t k = 0; k < 3; ++k) mesh.normals[corner + k] += face[k];
            mesh.areas[corner / 3] += third;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        double* q = &mesh.normals[3 * i];
        const double len = std::sqrt((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]);
        if (len == 0.0) continue;
        for (std::size_t k = 0; k < 3; ++k) q[k] = q[k] / len;
    }
}

// Reads the OFF file at `path` (Stanford bunny: 1839 vertices, 3674
// triangles): positions from the file, one-based corners, faces of k > 3
// corners split into the fan (c1, c2, c3), (c1, c3, c4), ..., faces of fewer
// than three corners dropped, '#' comments ignored; then normals and areas
// as set_normals_and_areas makes them. Throws std::runtime_error when the
// file cannot be read or is not such a file (a count that is not a whole
// number, a corner that names no vertex, too few numbers, more than 2^31 - 1
// vertices or triangles).
inline raw_mesh read_off(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("read_off: cannot open " + path);
    std::ostringstream contents;
    contents << file.rdbuf();
    std::string text = contents.str();
    for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
        const std::size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }

    std::istringstream words(text);
    std::string word;
    auto fail = [&](const std::string& why) -> void {
        throw std::runtime_error("read_off: " + path + ": " + why);
    };
    if (!(words >> word) || word != "OFF") fail("not an OFF file");
    auto next_number = [&]() {
        if (!(words >> word)) fail("the file ends early");
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        if (end != word.c_str() + word.size()) fail("'" + word + "' is not a number");
        return value;
    };
    // A whole number from 0 to `limit`, as an index or a count.
    auto next_whole = [&](double limit, const char* what) {
        const double value = next_number();
        if (!(value >= 0.0 && value <= limit) || std::trunc(value) != value)
            fail(std::string("bad ") + what + " '" + word + "'");
        return static_cast<std::int64_t>(value);
    };
    const double int32_max = std::numeric_limits<std::int32_t>::max();

    raw_mesh mesh;
    mesh.n = static_cast<std::int32_t>(next_whole(int32_max, "vertex count"));
    const std::int64_t faces = next_whole(int32_max, "face count");
    next_number();  // the edge count, which nothing needs
    // Grown as the numbers come, so that a count the file does not hold
    // fails at the file's end rather than allocating for it.
    for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(mesh.n); ++i)
        mesh.vertices.push_back(next_number());
    std::vector<double> face;
    for (std::int64_t f = 0; f < faces; ++f) {
        const std::int64_t k = next_whole(int32_max, "corner count");
        face.clear();
        for (std::int64_t i = 0; i < k; ++i)
            face.push_back(static_cast<double>(next_whole(mesh.n - 1.0, "corner")) + 1.0);
        for (std::int64_t i = 1; i + 1 < k; ++i) {
            if (mesh.m == std::numeric_limits<std::int32_t>::max()) fail("too many triangles");
            mesh.triangles.insert(mesh.triangles.end(), {face[0], face[i], face[i + 1]});
            ++mesh.m;
        }
    }
    set_normals_and_areas(mesh);
    return mesh;
}

// The undirected edge a-b as one key, the same for b-a.
inline std::uint64_t edge_key(std::int32_t a, std::int32_t b) {
    const auto lo = static_cast<std::uint32_t>(std::min(a, b));
    const auto hi = static_cast<std::uint32_t>(std::max(a, b));
    return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

// `mesh` with every triangle split in four, `times` times over. One step
// keeps the old vertices first, in their order, and adds one vertex at the
// midpoint of every edge, numbered in the order the edges are first met
// walking the triangles in order, a-b, b-c, c-a of each; triangle (a, b, c)
// with midpoints ab, bc, ca becomes (a, ab, ca), (ab, b, bc), (ca, bc, c),
// (ab, bc, ca), in that order. A degenerate edge a-a gets a midpoint too.
// With `sorted_edges`, the midpoints are numbered instead in ascending order
// of their edges' (min, max) corner pairs, as a mesher that deduplicates the
// edges with a sort numbers them.
// The result's normals and areas are those set_normals_and_areas makes;
// `times` 0 returns `mesh` as it is. Throws what checked_corners throws,
// std::invalid_argument for a negative `times` or a position array that is
// not 3 x n, std::length_error when the result would have more than
// 2^31 - 1 vertices or triangles.
inline raw_mesh subdivide_midpoints(const raw_mesh& mesh, int times, bool sorted_edges = false) {
    if (times < 0) throw std::invalid_argument("subdivide_midpoints: times is negative");
    check_positions(mesh, "subdivide_midpoints");
    raw_mesh fine = mesh;
    const std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
    for (int step = 0; step < times; ++step) {
        const std::vector<std::int32_t> corners = checked_corners(fine);
        if (4 * static_cast<std::int64_t>(fine.m) > int32_max)
            throw std::length_error("subdivide_midpoints: too many triangles");
        std::unordered_map<std::uint64_t, std::int32_t> midpoint_of;
        midpoint_of.reserve(corners.size());
        std::vector<double>& p = fine.vertices;
        p.reserve(p.size() + 3 * corners.size());  // at most one midpoint per corner
        if (sorted_edges) {
            std::vector<std::uint64_t> keys;
            keys.reserve(corners.size());
            for (std::size_t t = 0; t < corners.size(); t += 3)
                for (std::size_t i = 0; i < 3; ++i)
                    keys.push_back(edge_key(corners[t + i], corners[t + (i + 1) % 3]));
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            for (const std::uint64_t key : keys) {
                if (fine.n == int32_max)
                    throw std::length_error("subdivide_midpoints: too many vertices");
                midpoint_of.emplace(key, fine.n++);
                const auto a = static_cast<std::size_t>(key >> 32), b = static_cast<std::size_t>(key & 0xffffffffu);
                for (std::size_t k = 0; k < 3; ++k) p.push_back(0.5 * (p[3 * a + k] + p[3 * b + k]));
            }
        }
        // The vertex at the midpoint of a-b, added when the edge is first met.
        auto midpoint = [&](std::int32_t a, std::int32_t b) {
            const auto found = midpoint_of.try_emplace(edge_key(a, b), fine.n);
            if (found.second) {
                if (fine.n == int32_max)
                    throw std::length_error("subdivide_midpoints: too many vertices");
                ++fine.n;
                for (std::size_t k = 0; k < 3; ++k)
                    p.push_back(0.5 * (p[3 * static_cast<std::size_t>(a) + k] +
                                       p[3 * static_cast<std::size_t>(b) + k]));
            }
            return found.first->second;
        };
        std::vector<double> triangles;
        triangles.reserve(4 * corners.size());
        for (std::size_t t = 0; t < corners.size() / 3; ++t) {
            const std::int32_t a = corners[3 * t], b = corners[3 * t + 1], c = corners[3 * t + 2];
            const std::int32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            for (const std::int32_t corner : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca})
                triangles.push_back(static_cast<double>(corner) + 1.0);
        }
        fine.triangles.swap(triangles);
        fine.m *= 4;
    }
    if (times > 0) set_normals_and_areas(fine);
    return fine;
}

// The same mesh with its vertices numbered in a random order drawn from
// `seed`: vertex i becomes vertex new_of_old[i], with its position, normal
// and area, and the corners are renumbered to match; the triangles keep
// their order. Throws what checked_corners throws, and
// std::invalid_argument when the per-vertex arrays do not have n columns.
inline raw_mesh renumber_randomly(const raw_mesh& mesh, std::uint64_t seed) {
    check_positions(mesh, "renumber_randomly");
    const std::size_t n = static_cast<std::size_t>(mesh.n);
    if (mesh.normals.size() != 3 * n || mesh.areas.size() != n)
        throw std::invalid_argument("renumber_randomly: the vertex arrays do not have n columns");
    const std::vector<std::int32_t> corners = checked_corners(mesh);
    std::vector<std::int32_t> new_of_old(n);
    std::iota(new_of_old.begin(), new_of_old.end(), 0);
    random_source rng(seed);
    for (std::size_t i = n; i > 1; --i) std::swap(new_of_old[i - 1], new_of_old[rng.below(i)]);

    raw_mesh shuffled = mesh;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = static_cast<std::size_t>(new_of_old[i]);
        for (std::size_t k = 0; k < 3; ++k) {
            shuffled.vertices[3 * j + k] = mesh.vertices[3 * i + k];
            shuffled.normals[3 * j + k] = mesh.normals[3 * i + k];
        }
        shuffled.areas[j] = mesh.areas[i];
    }
    for (std::size_t c = 0; c < corners.size(); ++c)
        shuffled.triangles[c] = static_cast<double>(new_of_old[corners[c]]) + 1.0;
    return shuffled;
}

// The mean length of the mesh's distinct edges (a-b and b-a are one edge;
// a degenerate edge a-a is none), 0 when it has none. Throws what
// checked_corners throws, and std::invalid_argument when the position array
// is not 3 x n.
inline double mean_edge_length(const raw_mesh& mesh) {
    const std::vector<std::int32_t> corners = checked_corners(mesh);
    check_positions(mesh, "mean_edge_length");
    std::vector<std::uint64_t> edges;
    edges.reserve(corners.size());
    for (std::size_t t = 0; t < corners.size(); t += 3)
        for (std::size_t k = 0; k < 3; ++k) {
            const std::int32_t a = corners[t + k], b = corners[t + (k + 1) % 3];
            if (a != b) edges.push_back(edge_key(a, b));
        }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    if (edges.empty()) return 0.0;
    double total = 0.0;
    for (const std::uint64_t edge : edges) {
        const double* a = &mesh.vertices[3 * (edge >> 32)];
        const double* b = &mesh.vertices[3 * (edge & 0xffffffffu)];
        const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        total += std::sqrt((dx * dx + dy * dy) + dz * dz);
    }
    return total / static_cast<double>(edges.size());
}

}  // namespace floodsum::testing
