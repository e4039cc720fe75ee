// The benchmarks' meshes: the OFF reader on the bunny, midpoint subdivision
// and random renumbering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/off_mesh.hpp"
#include "tests/support/raw_mesh.hpp"

namespace floodsum {
namespace {

using testing::raw_mesh;

const double inf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

const raw_mesh& bunny() {
    static const raw_mesh mesh =
        testing::read_off(std::string(FLOODSUM_SOURCE_DIR) + "/matlab/examples/bunny.off");
    return mesh;
}

const raw_mesh& bunny_subdivided_once() {
    static const raw_mesh mesh = testing::subdivide_midpoints(bunny(), 1);
    return mesh;
}

// Writes `text` to a file of the test's temporary folder and returns its path.
std::string temporary_file(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// ---- The OFF reader ----

TEST(OffMeshTest, ReadsTheBunny) {
    const raw_mesh& mesh = bunny();
    ASSERT_EQ(mesh.n, 1839);
    ASSERT_EQ(mesh.m, 3674);
    ASSERT_EQ(mesh.vertices.size(), 3u * 1839);
    ASSERT_EQ(mesh.triangles.size(), 3u * 3674);
    ASSERT_EQ(mesh.normals.size(), 3u * 1839);
    ASSERT_EQ(mesh.areas.size(), 1839u);
    // The file's first vertex, and one-based corners throughout.
    EXPECT_EQ(mesh.vertices[0], 1.301895);
    EXPECT_EQ(mesh.vertices[1], 0.122622);
    EXPECT_EQ(mesh.vertices[2], 2.550061);
    double lowest = inf, highest = -inf;
    for (const double corner : mesh.triangles) {
        lowest = std::min(lowest, corner);
        highest = std::max(highest, corner);
    }
    EXPECT_EQ(lowest, 1.0);
    EXPECT_EQ(highest, 1839.0);
    for (std::size_t i = 0; i < mesh.areas.size(); ++i) {
        const double* q = &mesh.normals[3 * i];
        EXPECT_NEAR(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), 1.0, 1e-12) << i;
        EXPECT_GT(mesh.areas[i], 0.0) << i;
    }
    EXPECT_NEAR(testing::mean_edge_length(mesh), 0.38, 0.005);
}

// A hand-written file: a comment, a quad split into a fan, a face of two
// corners dropped, faces given over several lines.
TEST(OffMeshTest, SplitsFacesAndComputesNormalsAndAreas) {
    const std::string path = temporary_file("square.off",
                                            "OFF # a unit square and a stray face\n"
                                            "5 3 0\n"
                                            "0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
                                            "# the fifth vertex lies off the square\n"
                                            "5 5 5\n"
                                            "4 0 1 2 3\n"
                                            "2 0 4\n"
                                            "3 4\n4 4\n");
    const raw_mesh mesh = testing::read_off(path);
    ASSERT_EQ(mesh.n, 5);
    ASSERT_EQ(mesh.m, 3);
    EXPECT_EQ(mesh.triangles,
              (std::vector<double>{1, 2, 3, 1, 3, 4, 5, 5, 5}));
    const double sixth = 0.5 / 3;
    const std::vector<double> areas = {2 * sixth, sixth, 2 * sixth, sixth, 0.0};
    const std::vector<double> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    for (std::size_t i = 0; i < areas.size(); ++i) EXPECT_DOUBLE_EQ(mesh.areas[i], areas[i]) << i;
    EXPECT_EQ(mesh.normals, normals);  // the degenerate triangle's vertex keeps a zero normal
}

TEST(OffMeshTest, RejectsMalformedFiles) {
    const char* const cases[] = {
        "",                                   // empty
        "OFX 1 0 0 0 0 0",                    // wrong magic word
        "OFF 2 1 0  0 0 0  1 1 1  3 0 1",     // ends inside a face
        "OFF 2 1 0  0 0 0  1 1 1  3 0 1 2",   // corner 2 of 2 vertices
        "OFF 2 1 0  0 0 0  1 1 1  3 0 1 -1",  // negative corner
        "OFF 2 1 0  0 0 0  1 1 1  3 0 1 0.5", // fractional corner
        "OFF 2.5 0 0  0 0 0  1 1 1",          // fractional count
        "OFF -1 0 0",                         // negative count
        "OFF 3000000000 0 0",                 // count beyond 32 bits
        "OFF 1 0 0  0 zero 0",                // not a number
    };
    int index = 0;
    for (const char* text : cases) {
        const std::string path = temporary_file("bad" + std::to_string(index++) + ".off", text);
        EXPECT_THROW(testing::read_off(path), std::runtime_error) << text;
    }
    EXPECT_THROW(testing::read_off(::testing::TempDir() + "/no such file.off"),
                 std::runtime_error);
}

// ---- Subdivision, renumbering, edge length ----

// Every triangle of the coarse mesh became four in the documented pattern,
// old vertices kept their place, each midpoint lies exactly halfway along
// its edge, and the midpoints are numbered in the order their edges are first
// met; the counts follow: V' = V + E, T' = 4T.
void expect_subdivision_of(const raw_mesh& coarse, const raw_mesh& fine) {
    std::set<std::uint64_t> edges;
    for (std::int32_t t = 0; t < coarse.m; ++t)
        for (int k = 0; k < 3; ++k)
            edges.insert(testing::edge_key(static_cast<std::int32_t>(coarse.triangles[3 * t + k]),
                                           static_cast<std::int32_t>(
                                               coarse.triangles[3 * t + (k + 1) % 3])));
    ASSERT_EQ(fine.n, coarse.n + static_cast<std::int32_t>(edges.size()));
    ASSERT_EQ(fine.m, 4 * coarse.m);
    for (std::size_t i = 0; i < coarse.vertices.size(); ++i)
        ASSERT_EQ(bits(fine.vertices[i]), bits(coarse.vertices[i])) << i;

    const std::vector<std::int32_t> c = testing::checked_corners(coarse);
    const std::vector<std::int32_t> f = testing::checked_corners(fine);
    std::int32_t next_new = coarse.n;
    for (std::size_t t = 0; t < static_cast<std::size_t>(coarse.m); ++t) {
        const std::int32_t a = c[3 * t], b = c[3 * t + 1], cc = c[3 * t + 2];
        const std::int32_t* sub = &f[12 * t];
        const std::int32_t ab = sub[1], bc = sub[5], ca = sub[2];
        const std::vector<std::int32_t> want = {a, ab, ca, ab, b, bc, ca, bc, cc, ab, bc, ca};
        ASSERT_EQ(std::vector<std::int32_t>(sub, sub + 12), want) << "triangle " << t;
        const std::int32_t ends[3][3] = {{ab, a, b}, {bc, b, cc}, {ca, cc, a}};
        for (const auto& e : ends) {
            ASSERT_GE(e[0], coarse.n) << "triangle " << t;
            if (e[0] == next_new) ++next_new;
            ASSERT_LT(e[0], next_new) << "midpoint numbered before its edge was met";
            for (std::size_t k = 0; k < 3; ++k) {
                const double mid = fine.vertices[3 * static_cast<std::size_t>(e[0]) + k];
                const double pa = fine.vertices[3 * static_cast<std::size_t>(e[1]) + k];
                const double pb = fine.vertices[3 * static_cast<std::size_t>(e[2]) + k];
                ASSERT_EQ(bits(mid), bits((pa + pb) / 2)) << "triangle " << t;
            }
        }
    }
    ASSERT_EQ(next_new, fine.n);
}

TEST(SubdivisionTest, SplitsEveryTriangleAtItsEdgeMidpoints) {
    expect_subdivision_of(bunny(), bunny_subdivided_once());
    expect_subdivision_of(bunny_subdivided_once(),
                          testing::subdivide_midpoints(bunny_subdivided_once(), 1));
    // Repeated and degenerate triangles: a-a edges get a midpoint too.
    testing::grid_options o;
    o.rows = 5;
    o.cols = 6;
    o.duplicate_triangles = 0.3;
    o.degenerate_triangles = 0.3;
    const raw_mesh grid = testing::make_grid_mesh(o, 5);
    expect_subdivision_of(grid, testing::subdivide_midpoints(grid, 1));
}

TEST(SubdivisionTest, RecomputesNormalsAndAreasAndRepeats) {
    const raw_mesh& coarse = bunny();
    EXPECT_EQ(bunny_subdivided_once().n, 1839 + 5511);  // the bunny's edges: 3 * 3674 / 2
    const raw_mesh twice = testing::subdivide_midpoints(coarse, 2);
    EXPECT_EQ(twice.m, 16 * coarse.m);
    EXPECT_EQ(twice.n, 2 + twice.m / 2);  // still closed and of genus 0
    ASSERT_EQ(twice.normals.size(), 3 * static_cast<std::size_t>(twice.n));
    ASSERT_EQ(twice.areas.size(), static_cast<std::size_t>(twice.n));
    // The flat pieces cover the same surface, and every new normal is unit.
    double coarse_area = 0, fine_area = 0;
    for (const double a : coarse.areas) coarse_area += a;
    for (const double a : twice.areas) fine_area += a;
    EXPECT_NEAR(fine_area / coarse_area, 1.0, 1e-12);
    for (std::size_t i = 0; i < twice.areas.size(); ++i) {
        const double* q = &twice.normals[3 * i];
        ASSERT_NEAR(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), 1.0, 1e-12) << i;
    }
    // Around an old vertex the new triangles are its old ones scaled by a
    // quarter, so its normal stays as it was, up to rounding.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(twice.normals[k], coarse.normals[k], 1e-12);

    EXPECT_EQ(testing::subdivide_midpoints(coarse, 0).triangles, coarse.triangles);
    EXPECT_THROW(testing::subdivide_midpoints(coarse, -1), std::invalid_argument);
    raw_mesh bad = coarse;
    bad.triangles[4] = 1840;
    EXPECT_THROW(testing::subdivide_midpoints(bad, 1), std::out_of_range);
}

TEST(SubdivisionTest, RenumberingMovesEveryVertexWithItsData) {
    const raw_mesh& mesh = bunny_subdivided_once();
    const raw_mesh shuffled = testing::renumber_randomly(mesh, 11);
    ASSERT_EQ(shuffled.n, mesh.n);
    ASSERT_EQ(shuffled.m, mesh.m);
    // The corners define the map; it must be one to one and carry the data.
    std::map<double, double> new_of_old;
    std::set<double> taken;
    std::int32_t moved = 0;
    for (std::size_t c = 0; c < mesh.triangles.size(); ++c) {
        const auto [it, fresh] = new_of_old.emplace(mesh.triangles[c], shuffled.triangles[c]);
        ASSERT_EQ(it->second, shuffled.triangles[c]) << "corner " << c;
        if (!fresh) continue;
        ASSERT_TRUE(taken.insert(it->second).second) << "two vertices became " << it->second;
        const auto i = static_cast<std::size_t>(it->first) - 1;
        const auto j = static_cast<std::size_t>(it->second) - 1;
        moved += i != j;
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(bits(shuffled.vertices[3 * j + k]), bits(mesh.vertices[3 * i + k]));
            ASSERT_EQ(bits(shuffled.normals[3 * j + k]), bits(mesh.normals[3 * i + k]));
        }
        ASSERT_EQ(bits(shuffled.areas[j]), bits(mesh.areas[i]));
    }
    EXPECT_EQ(new_of_old.size(), static_cast<std::size_t>(mesh.n));
    EXPECT_GT(moved, mesh.n * 9 / 10);
    EXPECT_NE(testing::renumber_randomly(mesh, 12).triangles, shuffled.triangles);
    EXPECT_EQ(testing::renumber_randomly(mesh, 11).triangles, shuffled.triangles);
}

TEST(SubdivisionTest, MeanEdgeLengthCountsEachEdgeOnce) {
    raw_mesh square;
    square.n = 4;
    square.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Two triangles, the second given twice and reversed, and a degenerate one.
    square.triangles = {1, 2, 3, 1, 3, 4, 4, 3, 1, 2, 2, 2};
    square.m = 4;
    EXPECT_DOUBLE_EQ(testing::mean_edge_length(square), (4 + std::sqrt(2.0)) / 5);
    // Splitting halves every edge; the diagonals' halves weigh in again.
    const raw_mesh once = testing::subdivide_midpoints(square, 1);
    EXPECT_GT(testing::mean_edge_length(once), 0.5 * 0.99);
    EXPECT_LT(testing::mean_edge_length(once), 0.5 * std::sqrt(2.0));
    raw_mesh none = square;
    none.triangles = {2, 2, 2};
    none.m = 1;
    EXPECT_EQ(testing::mean_edge_length(none), 0.0);
}

}  // namespace
}  // namespace floodsum
