// The benchmarks' meshes and their tuned baseline: the OFF reader on the
// bunny, midpoint subdivision and random renumbering, and the tuned
// single-thread flood against the plain reference, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/tuned_flood.hpp"
#include "mesh/mesh.hpp"
#include "tests/support/off_mesh.hpp"
#include "tests/support/raw_mesh.hpp"
#include "tests/support/reference_flood.hpp"
#include "tests/support/same_bits.hpp"

namespace floodsum {
namespace {

using testing::bits;
using testing::first_difference;
using testing::raw_mesh;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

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

// The mesh's own construction from a raw mesh with valid corners.
mesh mesh_of(const raw_mesh& raw) {
    std::vector<point> points(static_cast<std::size_t>(raw.n));
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {raw.vertices[3 * i], raw.vertices[3 * i + 1], raw.vertices[3 * i + 2]};
    mesh surface;
    surface.set_vertices(points);
    for (std::int32_t t = 0; t < raw.m; ++t)
        surface.add_triangle(testing::reference_corner(raw.triangles[3 * t]),
                             testing::reference_corner(raw.triangles[3 * t + 1]),
                             testing::reference_corner(raw.triangles[3 * t + 2]));
    return surface;
}

// Generated grids with everything the flood must get right: repeated and
// degenerate triangles, isolated vertices, NaN positions and normals, signed
// zero areas, shuffled and row-by-row numbering, and corner values with
// fractions (2.7 names the second vertex; 0.5 the first).
std::vector<raw_mesh> generated_meshes() {
    std::vector<raw_mesh> meshes;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        testing::random_source pick(seed * 104729);
        testing::grid_options o;
        o.rows = 2 + static_cast<std::int32_t>(pick.below(14));
        o.cols = 2 + static_cast<std::int32_t>(pick.below(14));
        o.components = 1 + static_cast<std::int32_t>(pick.below(3));
        o.isolated = static_cast<std::int32_t>(pick.below(4));
        o.duplicate_triangles = 0.1;
        o.degenerate_triangles = 0.1;
        o.special_values = seed % 2 == 0 ? 0.05 : 0.0;
        o.shuffle = seed % 4 != 1;
        raw_mesh mesh = testing::make_grid_mesh(o, seed);
        if (seed % 3 == 0) {
            for (double& corner : mesh.triangles)
                corner = (corner == 1.0 && pick.chance(0.5)) ? 0.5 : corner + pick.uniform(0, 0.99);
        }
        meshes.push_back(mesh);
    }
    testing::grid_options large;  // 2500 vertices: progress lines at 0%, 40%, 80%
    large.rows = 50;
    large.cols = 50;
    large.degenerate_triangles = 0.02;
    meshes.push_back(testing::make_grid_mesh(large, 77));
    return meshes;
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
        "OFF 2000000000 0 0  1 2 3",          // far more vertices than the file holds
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

// ---- The tuned baseline ----

TEST(TunedFloodTest, RingsListWhatTheMeshLists) {
    std::vector<raw_mesh> meshes = generated_meshes();
    meshes.push_back(bunny());
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        const bench::tuned_rings rings = bench::tuned_prepare(meshes[k]);
        const mesh surface = mesh_of(meshes[k]);
        ASSERT_EQ(rings.offsets.size(), static_cast<std::size_t>(meshes[k].n) + 1);
        std::vector<std::uint64_t> want;
        for (std::size_t v = 0; v < surface.vertices.size(); ++v) {
            surface.get_vertex_ring(v, 1, want);
            const std::vector<std::uint64_t> got(rings.neighbours.begin() + rings.offsets[v],
                                                 rings.neighbours.begin() + rings.offsets[v + 1]);
            ASSERT_EQ(got, want) << "mesh " << k << ", vertex " << v;
        }
    }
}

// The whole call against the plain reference, sums and progress lines, on
// grids, the bunny, the once-subdivided bunny and its shuffled numbering.
// max_dist is given in edge lengths (the grids' spacing, the bunny's mean
// edge); the gates that open most of the mesh run only on meshes of up to
// 1000 vertices, where the reference, a ring query per admitted vertex and
// an O(N) clear per seed, stays quick.
TEST(TunedFloodTest, EqualsReferenceBitForBit) {
    const double degree = std::acos(-1.0) / 180;
    struct gate_case {
        double dot_thresh;
        double max_dist;  // in mean edge lengths
        bool wide;        // opens most of the mesh
    };
    const gate_case gates[] = {
        {std::cos(30 * degree), 4.0, false},  // normals within 30 degrees, 4 edges
        {std::cos(10 * degree), 1.5, false},
        {0.0, 0.0, false},     // only coincident positions pass the distance gate
        {-0.0, -2.5, false},   // the square of a negative limit
        {-inf, 3.0, false},    // every normal passes
        {inf, inf, false},     // no normal passes
        {nan, inf, false},     // nor with a NaN threshold
        {0.9, 1e300, true},    // a square that overflows to infinity
        {0.5, nan, true},      // the distance gate open
        {-2.0, inf, true},     // both open: whole connected parts
    };
    struct mesh_case {
        std::string name;
        const raw_mesh* mesh;
        double edge;  // the unit of max_dist
    };
    const std::vector<raw_mesh> generated = generated_meshes();
    const raw_mesh shuffled = testing::renumber_randomly(bunny_subdivided_once(), 3);
    std::vector<mesh_case> meshes;
    for (std::size_t k = 0; k < generated.size(); ++k)
        meshes.push_back({"grid " + std::to_string(k), &generated[k], 1.0});  // the grid spacing
    meshes.push_back({"bunny", &bunny(), testing::mean_edge_length(bunny())});
    const double fine_edge = testing::mean_edge_length(bunny_subdivided_once());
    meshes.push_back({"bunny subdivided", &bunny_subdivided_once(), fine_edge});
    meshes.push_back({"bunny subdivided, shuffled", &shuffled, fine_edge});

    for (const mesh_case& m : meshes) {
        const bench::tuned_rings rings = bench::tuned_prepare(*m.mesh);
        for (const gate_case& g : gates) {
            if (g.wide && m.mesh->n > 1000) continue;
            const double max_dist = g.max_dist * m.edge;
            std::ostringstream want_progress, got_progress;
            const std::vector<double> want =
                testing::reference_patch_areas(*m.mesh, g.dot_thresh, max_dist, want_progress);
            const std::vector<double> got =
                bench::tuned_flood(*m.mesh, rings, g.dot_thresh, max_dist, &got_progress);
            ASSERT_EQ(first_difference(got, want), "")
                << m.name << ", dot_thresh " << g.dot_thresh << ", max_dist " << max_dist;
            ASSERT_EQ(got_progress.str(), want_progress.str()) << m.name;
        }
    }
    // The one-call form, without progress lines.
    const std::vector<double> whole = bench::tuned_patch_areas(bunny(), 0.8, 1.0);
    std::ostringstream ignored;
    EXPECT_EQ(first_difference(whole, testing::reference_patch_areas(bunny(), 0.8, 1.0, ignored)),
              "");
}

// The threaded form gives the one-thread sums whatever the thread count,
// also with fewer seeds than one chunk or than threads, and none.
TEST(TunedFloodTest, ThreadsGiveTheSameSums) {
    const raw_mesh& mesh = bunny_subdivided_once();
    const bench::tuned_rings rings = bench::tuned_prepare(mesh);
    const double max_dist = 3.0 * testing::mean_edge_length(mesh);
    const std::vector<double> want = bench::tuned_flood(mesh, rings, 0.8, max_dist);
    for (const unsigned threads : {0u, 1u, 3u, 8u})
        EXPECT_EQ(first_difference(bench::tuned_flood_threads(mesh, rings, 0.8, max_dist, threads), want),
                  "")
            << threads << " threads";
    const raw_mesh& small = bunny();
    const bench::tuned_rings small_rings = bench::tuned_prepare(small);
    EXPECT_EQ(first_difference(bench::tuned_flood_threads(small, small_rings, 0.5, 1e300, 64),
                               bench::tuned_flood(small, small_rings, 0.5, 1e300)),
              "");
    raw_mesh empty;
    EXPECT_TRUE(bench::tuned_flood_threads(empty, bench::tuned_prepare(empty), 0.5, 1.0, 4).empty());
    EXPECT_THROW(bench::tuned_flood_threads(mesh, small_rings, 0.5, 1.0, 4), std::invalid_argument);
}

TEST(TunedFloodTest, CornerNamingNoVertexFailsLikeTheReference) {
    const double corners[] = {0.0,  -0.0, -0.5, 5.0,  5.0000001, nan,
                              inf,  -inf, 1e300, 2147483649.0, -2147483648.5, 4294967297.0};
    for (const double corner : corners) {
        raw_mesh mesh;
        mesh.n = 4;
        mesh.vertices.assign(12, 0.0);
        mesh.normals.assign(12, 0.0);
        mesh.areas.assign(4, 1.0);
        mesh.triangles = {1, 2, 3, 2, corner, 4};  // the bad corner in the second triangle
        mesh.m = 2;
        std::ostringstream progress;
        try {
            bench::tuned_patch_areas(mesh, 0.0, 1.0, &progress);
            ADD_FAILURE() << "corner " << corner << " accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript") << corner;
        }
        EXPECT_EQ(progress.str(), "") << corner;
        EXPECT_THROW(testing::reference_patch_areas(mesh, 0.0, 1.0, progress), std::out_of_range)
            << corner;
    }
    // Arrays shorter than the counts are refused before anything is read.
    raw_mesh short_areas = bunny();
    short_areas.areas.pop_back();
    EXPECT_THROW(bench::tuned_prepare(short_areas), std::invalid_argument);
    const bench::tuned_rings rings = bench::tuned_prepare(bunny());
    EXPECT_THROW(bench::tuned_flood(short_areas, rings, 0.0, 1.0), std::invalid_argument);
    EXPECT_THROW(bench::tuned_flood(bunny_subdivided_once(), rings, 0.0, 1.0),
                 std::invalid_argument);
}

}  // namespace
}  // namespace floodsum
