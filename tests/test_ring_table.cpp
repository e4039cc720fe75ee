// The ring table and the vertex-triangle table built straight from corners,
// against the mesh's own ring query and triangle lists on every vertex; the
// spatial renumbering; and the corner readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "mesh/mesh.hpp"
#include "mesh/ring_table.hpp"
#include "mesh/row_strip.hpp"
#include "mesh/vertex_order.hpp"
#include "mesh/vertex_triangles.hpp"
#include "support/changing_corners.hpp"
#include "support/raw_mesh.hpp"
#include "util/errors.hpp"
#include "util/mesh_arrays.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {
namespace {

using index_list = std::vector<std::uint64_t>;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

testing::raw_mesh awkward_mesh(bool shuffle) {
    testing::grid_options o;
    o.rows = 9;
    o.cols = 7;
    o.components = 3;
    o.isolated = 4;
    o.duplicate_triangles = 0.2;
    o.degenerate_triangles = 0.2;
    o.special_values = 0.05;
    o.shuffle = shuffle;
    return testing::make_grid_mesh(o, 7);
}

// The rings the mesh's query lists, vertex by vertex.
std::vector<index_list> query_rings(const testing::raw_mesh& raw) {
    mesh m;
    m.set_vertices(std::vector<point>(static_cast<std::size_t>(raw.n)));
    const std::vector<std::int32_t> corners = testing::zero_based_corners(raw);
    for (std::size_t t = 0; t < corners.size() / 3; ++t)
        m.add_triangle(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
    std::vector<index_list> rings(static_cast<std::size_t>(raw.n));
    for (std::int32_t v = 0; v < raw.n; ++v) m.get_vertex_ring(static_cast<std::uint64_t>(v), 1, rings[v]);
    return rings;
}

// Row of the table for the caller's vertex v, in the caller's numbering.
index_list table_ring(const ring_table& rings, const vertex_order* order, std::int32_t v) {
    const std::size_t row = order ? static_cast<std::size_t>(order->new_of_old[v]) : static_cast<std::size_t>(v);
    index_list ring;
    for (std::uint64_t k = rings.begin(row); k < rings.end(row); ++k) {
        const std::int32_t w = rings.neighbours[k];
        ring.push_back(static_cast<std::uint64_t>(order ? order->old_of_new[w] : w));
    }
    return ring;
}

// Every way of building the table gives each vertex exactly the query's
// ring, in the caller's ascending order: corners of every element type,
// the caller's numbering and a spatial one, 32- and 64-bit offsets, every
// row sort, with and without threads; longest_ring is the longest of them.
TEST(RingTableTest, EqualsOneStepRingOfEveryVertex) {
    for (const bool shuffle : {false, true}) {
        const testing::raw_mesh raw = awkward_mesh(shuffle);
        const std::vector<index_list> want = query_rings(raw);
        std::uint64_t longest = 0;
        for (const index_list& ring : want) longest = std::max<std::uint64_t>(longest, ring.size());
        std::vector<std::int32_t> as_int32;
        std::vector<std::uint16_t> as_uint16;
        std::vector<std::uint64_t> as_uint64_zero_based;
        for (const double c : raw.triangles) {
            as_int32.push_back(static_cast<std::int32_t>(c));
            as_uint16.push_back(static_cast<std::uint16_t>(c));
            as_uint64_zero_based.push_back(static_cast<std::uint64_t>(c) - 1);
        }
        const corner_array arrays[] = {corner_array(raw.triangles.data()), corner_array(as_int32.data()),
                                       corner_array(as_uint16.data()),
                                       corner_array(as_uint64_zero_based.data(), 0)};
        for (const unsigned threads : {0u, 4u}) {
            worker_pool pool(threads);
            const vertex_order spatial = spatial_order(raw.vertices.data(), raw.n, pool);
            for (const vertex_order* order : {static_cast<const vertex_order*>(nullptr), &spatial}) {
                for (const std::uint64_t wide_from : {std::uint64_t{1} << 32, std::uint64_t{1}}) {
                    for (const corner_array& corners : arrays) {
                        for (const row_sort sort : row_sorts_here()) {
                            const ring_table rings = build_ring_table(mesh_arrays{{}, raw.n, corners, raw.m, {}},
                                                                      order, pool, wide_from, sort);
                            ASSERT_EQ(rings.vertex_count(), static_cast<std::size_t>(raw.n));
                            ASSERT_EQ(rings.offsets64.empty(), wide_from > 1);
                            EXPECT_EQ(rings.longest_ring, longest);
                            for (std::int32_t v = 0; v < raw.n; ++v)
                                ASSERT_EQ(table_ring(rings, order, v), want[v])
                                    << "vertex " << v << ", shuffled " << shuffle << ", threads " << threads
                                    << ", spatial " << (order != nullptr) << ", wide " << (wide_from == 1)
                                    << ", row sort " << static_cast<int>(sort);
                        }
                    }
                }
            }
        }
    }
}

// A mesh whose block of candidate entries is large enough for huge pages
// (megabytes), on one thread and on several, gives every vertex the
// query's ring as well.
TEST(RingTableTest, LargeTableEqualsOneStepRings) {
    testing::grid_options o;
    o.rows = 640;
    o.cols = 600;
    o.duplicate_triangles = 0.05;
    o.shuffle = true;
    const testing::raw_mesh raw = testing::make_grid_mesh(o, 11);
    const std::vector<index_list> want = query_rings(raw);
    for (const unsigned threads : {0u, 4u}) {
        worker_pool pool(threads);
        const ring_table rings = build_ring_table(testing::arrays_of(raw), nullptr, pool);
        ASSERT_EQ(rings.vertex_count(), static_cast<std::size_t>(raw.n));
        for (std::int32_t v = 0; v < raw.n; ++v)
            ASSERT_EQ(table_ring(rings, nullptr, v), want[v]) << "vertex " << v << ", threads " << threads;
    }
}

// Each vertex's triangles, as a set with repeats, are those the mesh lists
// for it (a triangle naming it twice, twice), on one thread and on several,
// with 32-bit offsets and with 64-bit ones; a bad corner fails with
// bad_corner_error.
TEST(VertexTrianglesTest, EqualsTheMeshsTriangleLists) {
    const testing::raw_mesh raw = awkward_mesh(true);
    mesh m;
    m.set_vertices(std::vector<point>(static_cast<std::size_t>(raw.n)));
    const std::vector<std::int32_t> corners = testing::zero_based_corners(raw);
    for (std::size_t t = 0; t < corners.size() / 3; ++t)
        m.add_triangle(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
    for (const unsigned threads : {0u, 4u})
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads << ", wide " << wide);
            worker_pool pool(threads);
            const vertex_triangles table =
                wide ? build_vertex_triangles(testing::arrays_of(raw), pool, 0)
                     : build_vertex_triangles(testing::arrays_of(raw), pool);
            const std::size_t rows = static_cast<std::size_t>(raw.n) + 1;
            ASSERT_EQ(table.offsets32.size(), wide ? 0 : rows);
            ASSERT_EQ(table.offsets64.size(), wide ? rows : 0);
            for (std::int32_t v = 0; v < raw.n; ++v) {
                const auto row = static_cast<std::size_t>(v);
                std::vector<std::int32_t> got(table.triangles.begin() + static_cast<std::ptrdiff_t>(table.begin(row)),
                                              table.triangles.begin() + static_cast<std::ptrdiff_t>(table.end(row)));
                std::sort(got.begin(), got.end());
                ASSERT_EQ(got, m.vertices[row].triangles) << "vertex " << v;
            }
        }
    for (const unsigned threads : {0u, 4u}) {
        worker_pool pool(threads);
        std::vector<double> bad = raw.triangles;
        bad[bad.size() - 2] = static_cast<double>(raw.n) + 1;
        try {
            build_vertex_triangles(mesh_arrays{{}, raw.n, bad.data(), raw.m, {}}, pool);
            ADD_FAILURE() << "a corner past the last vertex accepted, threads " << threads;
        } catch (const bad_corner_error& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
        }
    }
}

// The row strip in AVX2 lanes gives what the scalar one gives, and writes
// nothing past the row (rows lie side by side in one block): every row of
// up to 16 values drawn from two (which proves the sorting network, by the
// 0-1 principle), with the row's own vertex among them or not; and random
// rows of every length around the lanes' 16, over a few values.
TEST(RowStripTest, LanesEqualScalar) {
    if (!strip_row_avx2_runs_here()) {
        worker_pool pool(0);
        EXPECT_THROW(build_ring_table(mesh_arrays{}, nullptr, pool, std::uint64_t{1} << 32, row_sort::avx2),
                     std::invalid_argument);
        GTEST_SKIP() << "no AVX2 here";
    }
    constexpr std::size_t guard = 16;
    constexpr std::int32_t untouched = -7;
    auto check = [&](const std::vector<std::int32_t>& row, std::int32_t self) {
        std::vector<std::int32_t> want = row, got = row;
        got.resize(row.size() + guard, untouched);
        const std::size_t want_count = strip_row(want.data(), want.data() + want.size(), self);
        const std::size_t got_count = strip_row_avx2(got.data(), got.data() + row.size(), self);
        want.resize(want_count);
        ASSERT_EQ(got_count, want_count) << "row of " << row.size() << ", self " << self;
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "row of " << row.size() << ", self " << self;
        ASSERT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(row.size()), got.end(),
                                [&](std::int32_t v) { return v == untouched; }))
            << "written past a row of " << row.size();
    };
    for (std::size_t length = 0; length <= 16; ++length)
        for (std::uint32_t bits = 0; bits < (std::uint32_t{1} << length); ++bits) {
            std::vector<std::int32_t> row(length);
            for (std::size_t i = 0; i < length; ++i) row[i] = 40 + static_cast<std::int32_t>((bits >> i) & 1);
            for (const std::int32_t self : {40, 41, 0}) check(row, self);
        }
    testing::random_source rng(5);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::int32_t> row(rng.below(21));
        const std::int32_t spread = 1 + static_cast<std::int32_t>(rng.below(30));
        for (std::int32_t& v : row) v = std::numeric_limits<std::int32_t>::max() - 1 - static_cast<std::int32_t>(rng.below(spread));
        check(row, row.empty() ? 0 : row[rng.below(row.size())]);
        check(row, 0);
    }
}

// A corner changed between two passes of a build, after any of them: the
// ring table, in either numbering, and the table of each vertex's triangles
// either fail with bad_corner_error or equal the tables of the corners as
// they were or as they became; a change between the count and the fill is
// caught, not written past a row.
TEST(RingTableTest, CornersChangedDuringTheBuild) {
    const testing::raw_mesh raw = awkward_mesh(false);
    const std::size_t corner = raw.triangles.size() / 2;
    const std::vector<index_list> rings_before = query_rings(raw);
    worker_pool plain(0);
    const vertex_order order = spatial_order(raw.vertices.data(), raw.n, plain);
    for (const double value : testing::changed_corner_values(raw.n)) {
        testing::raw_mesh changed = raw;
        changed.triangles[corner] = value;
        const bool names_a_vertex = value == value && value <= raw.n;
        const std::vector<index_list> rings_after = names_a_vertex ? query_rings(changed) : rings_before;
        bool rings_caught = false, triangles_caught = false;
        for (int call = 1; call <= testing::most_passes; ++call) {
            SCOPED_TRACE(::testing::Message() << "corner changed to " << value << " on call " << call);
            for (const bool spatial : {false, true}) {
                std::vector<double> corners = raw.triangles;
                worker_pool pool(0, testing::change_corner_on_call(corners, corner, value, call));
                try {
                    const ring_table rings = build_ring_table(mesh_arrays{{}, raw.n, corners.data(), raw.m, {}},
                                                              spatial ? &order : nullptr, pool);
                    bool before = true, after = names_a_vertex;
                    for (std::int32_t v = 0; v < raw.n; ++v) {
                        const index_list ring = table_ring(rings, spatial ? &order : nullptr, v);
                        before = before && ring == rings_before[v];
                        after = after && ring == rings_after[v];
                    }
                    EXPECT_TRUE(before || after) << "spatial " << spatial;
                } catch (const bad_corner_error&) {
                    rings_caught = true;
                }
            }
            std::vector<double> corners = raw.triangles;
            worker_pool pool(0, testing::change_corner_on_call(corners, corner, value, call));
            try {
                const vertex_triangles table =
                    build_vertex_triangles(mesh_arrays{{}, raw.n, corners.data(), raw.m, {}}, pool);
                std::size_t moved = 0;  // rows that differ from the corners as they were
                const std::vector<std::int32_t> was = testing::zero_based_corners(raw);
                for (std::int32_t v = 0; v < raw.n; ++v) {
                    std::vector<std::int32_t> got(table.triangles.begin() + static_cast<std::ptrdiff_t>(table.begin(v)),
                                                  table.triangles.begin() + static_cast<std::ptrdiff_t>(table.end(v)));
                    std::vector<std::int32_t> want;
                    for (std::size_t k = 0; k < was.size(); ++k)
                        if (was[k] == v) want.push_back(static_cast<std::int32_t>(k / 3));
                    std::sort(got.begin(), got.end());
                    moved += got != want;
                }
                EXPECT_TRUE(moved == 0 || (names_a_vertex && moved == 2)) << moved << " rows moved";
            } catch (const bad_corner_error&) {
                triangles_caught = true;
            }
        }
        EXPECT_TRUE(rings_caught) << "corner changed to " << value;
        EXPECT_TRUE(triangles_caught) << "corner changed to " << value;
    }
}

TEST(RingTableTest, EmptyAndIsolated) {
    worker_pool pool(0);
    const ring_table none = build_ring_table(mesh_arrays{}, nullptr, pool);
    EXPECT_EQ(none.vertex_count(), 0u);
    EXPECT_TRUE(none.neighbours.empty());
    const ring_table isolated = build_ring_table(mesh_arrays{{}, 3, corner_array(static_cast<const double*>(nullptr)), 0, {}}, nullptr, pool);
    ASSERT_EQ(isolated.vertex_count(), 3u);
    for (std::size_t v = 0; v < 3; ++v) EXPECT_EQ(isolated.begin(v), isolated.end(v));
}

// The one check of a mesh's counts: either count negative is refused, with
// the count it names; any other pair is taken as it stands, its arrays unread.
TEST(MeshArraysTest, NegativeCountsAreRefused) {
    struct count_case {
        std::int32_t n, m;
        const char* error;  // null when the counts are taken
    };
    const count_case cases[] = {
        {-1, 0, "make_mesh_arrays(): the vertex count is negative."},
        {INT32_MIN, 5, "make_mesh_arrays(): the vertex count is negative."},
        {-3, -4, "make_mesh_arrays(): the vertex count is negative."},
        {3, -4, "make_mesh_arrays(): the triangle count is negative."},
        {0, INT32_MIN, "make_mesh_arrays(): the triangle count is negative."},
        {0, 0, nullptr},
        {INT32_MAX, INT32_MAX, nullptr},
    };
    const double vertices[3] = {1, 2, 3};
    const std::int32_t corners[3] = {0, 1, 2};
    for (const count_case& c : cases) {
        const std::string what = std::to_string(c.n) + " vertices, " + std::to_string(c.m) + " triangles";
        try {
            const mesh_arrays mesh = make_mesh_arrays(vertices, c.n, corner_array(corners, 0), c.m);
            EXPECT_EQ(c.error, nullptr) << what;
            EXPECT_EQ(mesh.n, c.n) << what;
            EXPECT_EQ(mesh.m, c.m) << what;
            EXPECT_EQ(std::get<const double*>(mesh.vertices), vertices) << what;
            EXPECT_EQ(std::get<const std::int32_t*>(mesh.triangles.values), corners) << what;
            EXPECT_EQ(mesh.triangles.base, 0) << what;
            EXPECT_EQ(std::get<const double*>(mesh.normals), nullptr) << what;
        } catch (const std::invalid_argument& e) {
            ASSERT_NE(c.error, nullptr) << what << ": " << e.what();
            EXPECT_STREQ(e.what(), c.error) << what;
        }
    }
}

// A bad corner anywhere, of any type, fails with the subscript error on one
// thread and on several.
TEST(RingTableTest, BadCornersFail) {
    const testing::raw_mesh raw = awkward_mesh(true);
    for (const unsigned threads : {0u, 4u}) {
        worker_pool pool(threads);
        for (const double bad : {0.0, -1.0, static_cast<double>(raw.n) + 1, nan, inf, -inf, 1e300}) {
            std::vector<double> corners = raw.triangles;
            corners[corners.size() - 2] = bad;
            try {
                build_ring_table(mesh_arrays{{}, raw.n, corners.data(), raw.m, {}}, nullptr, pool);
                ADD_FAILURE() << "corner " << bad << " accepted";
            } catch (const floodsum::bad_corner_error& e) {
                EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
            }
        }
        std::vector<std::int64_t> corners(raw.triangles.begin(), raw.triangles.end());
        corners[5] = std::numeric_limits<std::int64_t>::min();
        EXPECT_THROW(build_ring_table(mesh_arrays{{}, raw.n, corners.data(), raw.m, {}}, nullptr, pool), floodsum::bad_corner_error);
    }
}

// What a corner value names among n = 4 vertices, for every element type's
// edges; -1 names none.
TEST(CornerVertexTest, Conversions) {
    struct double_case {
        double value;
        std::int32_t vertex;
    };
    const double_case doubles[] = {
        {1.0, 0},   {4.0, 3},   {2.7, 1},    {0.5, 0},     {4.999, 3},  {0.0, -1},
        {-0.0, -1}, {-0.5, -1}, {5.0, -1},   {nan, -1},    {inf, -1},   {-inf, -1},
        {1e300, -1}, {-1e300, -1}, {2147483648.0, -1}, {4294967297.0, -1}, {-2147483648.5, -1},
    };
    for (const double_case& c : doubles) EXPECT_EQ(corner_vertex(c.value, 1, 4), c.vertex) << c.value;
    EXPECT_EQ(corner_vertex(0.5, 0, 4), 0);
    EXPECT_EQ(corner_vertex(1.5, 1, 0), -1);  // no vertices: nothing is named
    EXPECT_EQ(corner_vertex(0.5, 1, 0), -1);
    EXPECT_EQ(corner_vertex(-0.5, 0, 4), 0);  // truncated toward zero
    EXPECT_EQ(corner_vertex(std::int8_t{-128}, 1, 4), -1);
    EXPECT_EQ(corner_vertex(std::int8_t{1}, 1, 4), 0);
    EXPECT_EQ(corner_vertex(std::uint8_t{0}, 1, 4), -1);
    EXPECT_EQ(corner_vertex(std::uint8_t{0}, 0, 4), 0);
    EXPECT_EQ(corner_vertex(std::uint8_t{4}, 1, 4), 3);
    EXPECT_EQ(corner_vertex(std::uint8_t{4}, 0, 4), -1);
    EXPECT_EQ(corner_vertex(std::int64_t{4}, 1, 4), 3);
    EXPECT_EQ(corner_vertex(std::numeric_limits<std::int64_t>::min(), 1, 4), -1);
    EXPECT_EQ(corner_vertex(std::numeric_limits<std::int64_t>::max(), 1, 4), -1);
    EXPECT_EQ(corner_vertex(std::numeric_limits<std::uint64_t>::max(), 1, 4), -1);
    EXPECT_EQ(corner_vertex(std::uint64_t{1} << 32, 0, INT32_MAX), -1);
    EXPECT_EQ(corner_vertex(std::int32_t{INT32_MAX}, 0, INT32_MAX), -1);
    EXPECT_EQ(corner_vertex(std::int32_t{INT32_MAX}, 1, INT32_MAX), INT32_MAX - 1);
    // A negative base names nothing, whatever the corner's type.
    EXPECT_EQ(corner_vertex(std::int32_t{1}, -1, 4), -1);
    EXPECT_EQ(corner_vertex(std::uint8_t{2}, -1, 4), -1);
    EXPECT_EQ(corner_vertex(2.0, -1, 4), -1);
    EXPECT_EQ(corner_vertex(2.0f, -1, 4), -1);
}

// The spatial order is a permutation with its inverse, the same for any
// thread count; vertices in one cell keep the caller's order; non-finite
// positions are taken.
TEST(VertexOrderTest, PermutationIndependentOfThreads) {
    testing::grid_options o;
    o.rows = 150;
    o.cols = 120;
    o.special_values = 0.01;
    const testing::raw_mesh raw = testing::make_grid_mesh(o, 3);
    worker_pool one(0), four(4);
    const vertex_order a = spatial_order(raw.vertices.data(), raw.n, one);
    const vertex_order b = spatial_order(raw.vertices.data(), raw.n, four);
    ASSERT_EQ(a.old_of_new.size(), static_cast<std::size_t>(raw.n));
    EXPECT_TRUE(a.old_of_new == b.old_of_new);
    std::vector<bool> seen(static_cast<std::size_t>(raw.n), false);
    for (std::int32_t i = 0; i < raw.n; ++i) {
        const std::int32_t old = a.old_of_new[i];
        ASSERT_TRUE(old >= 0 && old < raw.n && !seen[old]);
        seen[old] = true;
        ASSERT_EQ(a.new_of_old[old], i);
    }

    // Coincident points share a cell: the caller's order among them stays.
    std::vector<float> same(3 * 50, 1.5f);
    same[0] = std::numeric_limits<float>::quiet_NaN();
    const vertex_order c = spatial_order(same.data(), 50, one);
    for (std::int32_t i = 0; i < 50; ++i) EXPECT_EQ(c.old_of_new[i], i);
    EXPECT_TRUE(spatial_order(same.data(), 0, four).old_of_new.empty());
}

}  // namespace
}  // namespace floodsum
