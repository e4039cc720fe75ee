// The mean edge length: each edge once, only edges with two finite ends,
// added in the documented order, with the same bits for any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "mesh/edge_lengths.hpp"
#include "util/errors.hpp"

namespace {

using floodsum::edge_length_mean;

floodsum::mesh_arrays arrays_of(const std::vector<double>& vertices, const std::vector<std::int32_t>& triangles) {
    floodsum::mesh_arrays mesh;
    mesh.vertices = vertices.data();
    mesh.n = static_cast<std::int32_t>(vertices.size() / 3);
    mesh.triangles = floodsum::corner_array(triangles.data(), 0);
    mesh.m = static_cast<std::int32_t>(triangles.size() / 3);
    return mesh;
}

// A rows x cols grid with spacing 1 and bumpy heights, two triangles a cell.
void grid(int rows, int cols, std::vector<double>& vertices, std::vector<std::int32_t>& triangles) {
    vertices.clear();
    triangles.clear();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) vertices.insert(vertices.end(), {double(c), double(r), std::sin(0.7 * r * c)});
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            const std::int32_t v = r * cols + c;
            triangles.insert(triangles.end(), {v, v + 1, v + cols + 1, v, v + cols + 1, v + cols});
        }
}

// The plain mean, in the documented order: the edges as sorted (v, w)
// pairs with v < w, the lengths of each block of 4096 v added from +0.0,
// then the blocks' sums in order.
double plain_mean(const std::vector<double>& p, const std::vector<std::int32_t>& t, std::int64_t& finite) {
    std::vector<std::pair<std::int32_t, std::int32_t>> edges;
    for (std::size_t i = 0; i < t.size(); i += 3)
        for (int a = 0; a < 3; ++a) {
            const std::int32_t v = t[i + a], w = t[i + (a + 1) % 3];
            if (v != w) edges.emplace_back(std::min(v, w), std::max(v, w));
        }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<double> blocks(p.size() / 3 / 4096 + 1, 0.0);
    finite = 0;
    for (const auto& [v, w] : edges) {
        bool ends = true;
        for (int k = 0; k < 3; ++k) ends = ends && std::isfinite(p[3 * v + k]) && std::isfinite(p[3 * w + k]);
        if (!ends) continue;
        ++finite;
        const double dx = p[3 * w] - p[3 * v], dy = p[3 * w + 1] - p[3 * v + 1], dz = p[3 * w + 2] - p[3 * v + 2];
        blocks[static_cast<std::size_t>(v) / 4096] += std::sqrt((dx * dx + dy * dy) + dz * dz);
    }
    double total = 0.0;
    for (const double b : blocks) total += b;
    return total / static_cast<double>(finite);
}

TEST(EdgeLengthsTest, EachEdgeOnceAndOnlyFiniteOnes) {
    std::vector<double> p;
    std::vector<std::int32_t> t;
    grid(30, 30, p, t);
    // A repeated triangle and a degenerate one add no edge.
    t.insert(t.end(), {0, 1, 31, 5, 5, 6});
    std::int64_t finite = 0;
    edge_length_mean mean = floodsum::mean_edge_length(arrays_of(p, t));
    EXPECT_EQ(mean.mean, plain_mean(p, t, finite));
    EXPECT_EQ(mean.finite, finite);
    EXPECT_EQ(mean.edges, 29 * 30 * 2 + 29 * 29);

    // One NaN height and one infinite x: their 6 + 6 edges are left out.
    p[3 * 400 + 2] = std::numeric_limits<double>::quiet_NaN();
    p[3 * 700] = std::numeric_limits<double>::infinity();
    mean = floodsum::mean_edge_length(arrays_of(p, t));
    EXPECT_EQ(mean.mean, plain_mean(p, t, finite));
    EXPECT_EQ(mean.finite, finite);
    EXPECT_EQ(mean.edges - mean.finite, 12);
    EXPECT_TRUE(std::isfinite(mean.mean));

    // No finite edge: no mean, and a count of 0 that says so.
    for (double& x : p) x = std::numeric_limits<double>::quiet_NaN();
    mean = floodsum::mean_edge_length(arrays_of(p, t));
    EXPECT_EQ(mean.finite, 0);
    EXPECT_EQ(mean.mean, 0.0);
}

TEST(EdgeLengthsTest, TheSameBitsForAnyThreadCount) {
    std::vector<double> p;
    std::vector<std::int32_t> t;
    grid(400, 300, p, t);  // 120,000 vertices: many blocks and parts
    std::int64_t finite = 0;
    const double want = plain_mean(p, t, finite);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        const edge_length_mean mean = floodsum::mean_edge_length(arrays_of(p, t), {threads});
        EXPECT_EQ(mean.mean, want) << threads << " threads";
        EXPECT_EQ(mean.finite, finite);
    }
}

TEST(EdgeLengthsTest, ACornerThatNamesNoVertex) {
    std::vector<double> p(9, 0.0);
    std::vector<std::int32_t> t = {0, 1, 3};
    EXPECT_THROW(floodsum::mean_edge_length(arrays_of(p, t)), floodsum::bad_corner_error);
}

}  // namespace
