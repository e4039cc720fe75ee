/*
 * Checks how a mesh is built from points and corner triples and how it answers questions about
 * neighbouring vertices. The vertex table is filled first through mesh_with, then triangles are
 * added singly or in a batch, and the tests read back the normals, corners and incident lists that
 * result. Corners are zero-based here. Rejected input must throw and leave the mesh, or the
 * caller's output list, as it was. The ring tests share one small surface, built afresh for each
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mesh/mesh.hpp"
#include "support/raw_mesh.hpp"

namespace floodsum {
namespace {

using index_list = std::vector<std::uint64_t>;

// Triangles refer to these points by their position in the list, so the order given here fixes the
// corner numbers the tests use.
mesh mesh_with(std::vector<point> points) {
    mesh m;
    m.set_vertices(points);
    return m;
}

// Runs `call`, expecting std::out_of_range with the table's own text.
template <class F>
void expect_subscript_error(F call) {
    // FAIL records the failure and returns from this helper, not from the test that called it. An
    // exception of another type is not caught here and reaches GoogleTest, which reports it.
    try {
        call();
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
}

TEST(MeshTest, TriangleNormals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct normal_case {
        const char* name;
        point a, b, c;
        point normal;
    };
    // The normal is the unit vector along (b - a) x (c - a). For the xz case that is (2,0,0) x
    // (0,0,2) = (0,-4,0), hence (0,-1,0). A cross product of exactly zero must give a zero normal,
    // not the NaN of 0 / 0.
    const normal_case cases[] = {
        {"counter-clockwise in xy", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"clockwise in xy", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {"in xz", {0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {0, -1, 0}},
        {"repeated corner", {1, 2, 3}, {1, 2, 3}, {4, 5, 7}, {0, 0, 0}},
        {"exactly collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},
        {"NaN corner", {nan, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, nan, nan}},
    };
    for (const normal_case& c : cases) {
        mesh m = mesh_with({c.a, c.b, c.c});
        m.add_triangle(0, 1, 2);
        const point n = m.triangles.at(0).normal;
        for (const auto& [got, want] : {std::pair{n.x, c.normal.x}, {n.y, c.normal.y}, {n.z, c.normal.z}}) {
            // NaN is unequal to itself, so it needs its own test. EXPECT_EQ takes 0.0 and -0.0 as
            // equal, so the sign of a zero is not pinned here.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << c.name;
            else
                EXPECT_EQ(got, want) << c.name;
        }
    }

    // Collinear only up to rounding: a tiny cross product, still made a unit vector.
    mesh m = mesh_with({{0, 0, 0}, {0.1, 0.2, 0.3}, {0.3, 0.6, 0.9}});
    // Rounding leaves a residue in x twice as large as in y and of opposite sign, so the unit
    // vector is (2, -1, 0) / sqrt(5), about (0.894427, -0.447214, 0). Nothing may treat so small a
    // product as zero.
    m.add_triangle(0, 1, 2);
    EXPECT_NEAR(m.triangles[0].normal.x, 0.894427, 1e-6);
    EXPECT_NEAR(m.triangles[0].normal.y, -0.447214, 1e-6);
    EXPECT_EQ(m.triangles[0].normal.z, 0.0);
}

TEST(MeshTest, IncidentListsKeepOrderAndRepeats) {
    mesh m = mesh_with(std::vector<point>(6));
    m.add_triangle(5, 0, 1);
    m.add_triangle(2, 5, 3);
    m.add_triangle(5, 5, 4);
    // Triangle 2 has vertex 5 at two corners and is listed twice, so the count is 4 for three
    // triangles. Entries stand in the order the triangles were added.
    EXPECT_EQ(m.vertices[5].triangles, (std::vector<std::int32_t>{0, 1, 2, 2}));
    EXPECT_EQ(m.vertices[5].triangle_count, 4u);
    EXPECT_EQ(m.vertices[4].triangles, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(m.vertices[4].triangle_count, 1u);
    EXPECT_EQ(m.triangles[1].a, 2);
    EXPECT_EQ(m.triangles[1].b, 5);
    EXPECT_EQ(m.triangles[1].c, 3);
}

TEST(MeshTest, BadCornerChangesNothing) {
    mesh m = mesh_with(std::vector<point>(3));
    m.add_triangle(0, 1, 2);
    // Below zero, one past the last vertex, and both ends of the 32-bit range. In the second and
    // third rows valid corners come first, so a list extended before all three corners are checked
    // would show.
    const std::int32_t bad_corners[][3] = {{-1, 0, 1}, {0, 3, 1}, {0, 1, INT32_MIN}, {INT32_MAX, 0, 1}};
    for (const auto& t : bad_corners) {
        expect_subscript_error([&] { m.add_triangle(t[0], t[1], t[2]); });
        EXPECT_EQ(m.triangles.size(), 1u);
        for (const vertex& v : m.vertices) EXPECT_EQ(v.triangles.size(), 1u);
    }
    m.add_triangle(2, 1, 0);  // gets the index the failed ones would have had
    EXPECT_EQ(m.vertices[0].triangles, (std::vector<std::int32_t>{0, 1}));

    mesh empty = mesh_with({});
    expect_subscript_error([&] { empty.add_triangle(0, 0, 0); });
}

TEST(MeshTest, SetVerticesOnlyBeforeTriangles) {
    mesh m = mesh_with({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    EXPECT_EQ(m.vertices[1].y, 5.0);
    m.set_vertices({{0, 0, 0}});  // still no triangles: replaces the table
    EXPECT_EQ(m.vertices.size(), 1u);
    m.add_triangle(0, 0, 0);
    // Replacing the table now would discard the incident lists while the triangle remains. The
    // vertex keeps its three entries, one for each corner of (0,0,0).
    EXPECT_THROW(m.set_vertices({{0, 0, 0}}), std::logic_error);
    EXPECT_EQ(m.vertices[0].triangles.size(), 3u);
}

// Adding all triangles at once, on one thread or several, gives the mesh that
// adding them one by one gives; a bad corner anywhere adds none of them.
TEST(MeshTest, AddTrianglesEqualsOneByOne) {
    // Two grids of 160 x 150 and three isolated vertices make 48003 vertices. Repeated and
    // degenerate triangles are mixed in because their list entries are the easiest to lose or
    // reorder.
    testing::grid_options o;
    o.rows = 160;
    o.cols = 150;
    o.components = 2;
    o.isolated = 3;
    o.duplicate_triangles = 0.05;
    o.degenerate_triangles = 0.05;
    const testing::raw_mesh raw = testing::make_grid_mesh(o, 8);
    std::vector<point> points(static_cast<std::size_t>(raw.n));
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {raw.vertices[3 * i], raw.vertices[3 * i + 1], raw.vertices[3 * i + 2]};
    const std::vector<std::int32_t> corners = testing::zero_based_corners(raw);

    mesh one_by_one = mesh_with(points);
    // With index 0 taken, the batch has to number its triangles from 1 and append to lists that
    // are not empty.
    one_by_one.add_triangle(0, 1, 2);  // a triangle already there before the batch
    for (std::size_t t = 0; t < corners.size() / 3; ++t)
        one_by_one.add_triangle(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
    for (const unsigned threads : {1u, 4u, 15u}) {
        mesh batch = mesh_with(points);
        batch.add_triangle(0, 1, 2);
        batch.add_triangles(corners, threads);
        ASSERT_EQ(batch.triangles.size(), one_by_one.triangles.size());
        for (std::size_t t = 0; t < batch.triangles.size(); ++t) {
            const triangle &got = batch.triangles[t], &want = one_by_one.triangles[t];
            // The normals are compared as bytes, so a different rounding or sign of zero on one
            // thread count fails.
            ASSERT_TRUE(got.a == want.a && got.b == want.b && got.c == want.c &&
                        std::memcmp(&got.normal, &want.normal, sizeof(point)) == 0)
                << "triangle " << t << ", " << threads << " threads";
        }
        for (std::size_t v = 0; v < batch.vertices.size(); ++v) {
            ASSERT_EQ(batch.vertices[v].triangles, one_by_one.vertices[v].triangles) << v;
            ASSERT_EQ(batch.vertices[v].triangle_count, one_by_one.vertices[v].triangle_count);
        }
    }

    mesh m = mesh_with(points);
    m.add_triangle(0, 1, 2);
    std::vector<std::int32_t> bad = corners;
    // Corners are zero-based, so raw.n is the first invalid one. It sits in the middle, with valid
    // triangles before it that must not be kept.
    bad[bad.size() / 2] = raw.n;
    expect_subscript_error([&] { m.add_triangles(bad, 4); });
    // One corner fewer leaves a length that is not a multiple of 3. The bad corner is still in the
    // list, so the length has to be checked first for this exception to appear.
    bad.pop_back();
    EXPECT_THROW(m.add_triangles(bad), std::invalid_argument);
    EXPECT_EQ(m.triangles.size(), 1u);
    EXPECT_EQ(m.vertices[0].triangles, (std::vector<std::int32_t>{0}));
}

// Triangles (0,1,2), (2,3,4), (7,5,6), (8,8,9); vertex 10 is isolated.
class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface = mesh_with(std::vector<point>(11));
        surface.add_triangle(0, 1, 2);
        surface.add_triangle(2, 3, 4);
        surface.add_triangle(7, 5, 6);
        surface.add_triangle(8, 8, 9);
    }
    mesh surface;
};

TEST_F(RingTest, Rings) {
    struct ring_case {
        std::uint64_t start;
        std::int32_t steps;
        index_list ring;
    };
    // From vertex 0, one step reaches 1 and 2, and a second reaches 3 and 4 through the shared
    // vertex 2. Further steps find nothing new, so even INT32_MAX of them must end with the same
    // ring. The start is left out, and the lists are ascending.
    const ring_case cases[] = {
        {0, 1, {1, 2}},
        {0, 2, {1, 2, 3, 4}},
        {0, 1000, {1, 2, 3, 4}},
        {0, INT32_MAX, {1, 2, 3, 4}},
        {2, 1, {0, 1, 3, 4}},
        {4, 1, {2, 3}},
        {7, 1, {5, 6}},  // ascending, not in corner order
        {8, 1, {9}},     // a repeated corner is no neighbour of itself
        {9, 3, {8}},
        {10, 1, {}},
    };
    for (const ring_case& c : cases) {
        // Old contents must be replaced, not added to; an isolated start such as 10 has to leave
        // the list empty.
        index_list out{99, 98, 97};
        EXPECT_EQ(surface.get_vertex_ring(c.start, c.steps, out), c.ring.size());
        EXPECT_EQ(out, c.ring) << "start " << c.start << ", steps " << c.steps;
    }
}

TEST_F(RingTest, FailuresLeaveOutAlone) {
    for (const std::int32_t steps : {0, -3, INT32_MIN}) {
        index_list out{7};
        try {
            surface.get_vertex_ring(0, steps, out);
            FAIL() << "steps " << steps;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "mesh::get_vertex_ring(): steps must be >= 1.");
        }
        EXPECT_EQ(out, index_list{7});
    }
    // 11 is one past the last vertex. The other is the largest 64-bit value, which would turn into
    // -1 if narrowed to 32 bits before the check.
    for (const std::uint64_t start : {std::uint64_t{11}, ~std::uint64_t{0}}) {
        index_list out{7};
        expect_subscript_error([&] { surface.get_vertex_ring(start, 1, out); });
        EXPECT_EQ(out, index_list{7});
    }
}

}  // namespace
}  // namespace floodsum
