/*
 * Tests the vertex normal and area computation against a plain sequential version kept here, and
 * demands identical bits rather than closeness. Each comparison runs one mesh through both paths:
 * the tested function fills caller-owned arrays, the reference builds its own, and the two results
 * are compared array by array. Hand-made meshes pin down rounding order and degenerate input,
 * while generated ones vary thread count and element type. The remaining tests cover calls that
 * end early: bad corners, corners changed while the call runs, and a stop request.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh/vertex_normals_and_areas.hpp"
#include "support/changing_corners.hpp"
#include "support/off_mesh.hpp"
#include "support/raw_mesh.hpp"
#include "support/same_bits.hpp"
#include "util/errors.hpp"

namespace floodsum {
namespace {

using testing::first_difference;
using testing::raw_mesh;

const double nan = std::numeric_limits<double>::quiet_NaN();

struct normals_and_areas {
    std::vector<double> normals;
    std::vector<double> areas;
};

// The definition step by step, in the plain way: every triangle's face
// vector and third of its area scattered into one running sum per vertex
// and corner, triangle after triangle; then the three corners' sums added
// to +0.0 in the order a, b, c, and the sum made unit length.
normals_and_areas reference(const raw_mesh& mesh) {
    const std::size_t n = static_cast<std::size_t>(mesh.n);
    // Three separate sums per vertex, one for each corner position. Floating-point addition is not
    // associative, so folding them into a single running sum would round differently and break the
    // bitwise comparison.
    std::vector<double> face_sum[3], area_sum[3];
    for (int corner = 0; corner < 3; ++corner) {
        face_sum[corner].assign(3 * n, 0.0);
        area_sum[corner].assign(n, 0.0);
    }
    const double* p = mesh.vertices.data();
    for (std::size_t t = 0; t < static_cast<std::size_t>(mesh.m); ++t) {
        std::size_t v[3];
        for (int corner = 0; corner < 3; ++corner)
            v[corner] = static_cast<std::size_t>(mesh.triangles[3 * t + corner]) - 1;
        // Edges from corner a to b and from a to c. For (0,0,0), (1,0,0), (0,1,0) they are (1,0,0)
        // and (0,1,0), the face vector is (0,0,1), the area 0.5, and each corner receives 0.5 / 3.
        double u[3], w[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = p[3 * v[1] + k] - p[3 * v[0] + k];
            w[k] = p[3 * v[2] + k] - p[3 * v[0] + k];
        }
        const double face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                u[0] * w[1] - u[1] * w[0]};
        double squares = 0.0;
        for (int k = 0; k < 3; ++k) squares += face[k] * face[k];
        const double area = std::sqrt(squares) / 2.0;
        for (int corner = 0; corner < 3; ++corner) {
            // The face vector is added without normalizing, so larger triangles weigh more in the
            // vertex normal. The tested code has to share this weighting.
            for (int k = 0; k < 3; ++k) face_sum[corner][3 * v[corner] + k] += face[k];
            area_sum[corner][v[corner]] += area / 3.0;
        }
    }
    normals_and_areas r;
    r.normals.assign(3 * n, 0.0);
    r.areas.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (int corner = 0; corner < 3; ++corner) {
            for (int k = 0; k < 3; ++k) r.normals[3 * i + k] += face_sum[corner][3 * i + k];
            r.areas[i] += area_sum[corner][i];
        }
        double squares = 0.0;
        for (int k = 0; k < 3; ++k) squares += r.normals[3 * i + k] * r.normals[3 * i + k];
        double length = std::sqrt(squares);
        // A vertex without triangles, or whose faces cancel, keeps a zero normal instead of
        // becoming 0/0. A NaN length does not compare equal to zero, so NaN passes through to the
        // normal.
        if (length == 0.0) length = 1.0;
        for (int k = 0; k < 3; ++k) r.normals[3 * i + k] /= length;
    }
    return r;
}

template <class position_type, class corner_type>
normals_and_areas computed(const std::vector<position_type>& positions, std::int32_t n,
                           const std::vector<corner_type>& corners, std::int32_t m,
                           unsigned threads, std::int32_t base = 1) {
    normals_and_areas r;
    // Filled with a value no correct result can hold: unit normal components stay within -1 to 1
    // and areas are not negative. An entry the call failed to write would therefore show up as a
    // difference.
    r.normals.assign(3 * static_cast<std::size_t>(n), -7.0);
    r.areas.assign(static_cast<std::size_t>(n), -7.0);
    compute_vertex_normals_and_areas(mesh_arrays{positions.data(), n, corner_array(corners.data(), base), m, {}},
                                     r.normals.data(), r.areas.data(), threads);
    return r;
}

normals_and_areas computed(const raw_mesh& mesh, unsigned threads) {
    return computed(mesh.vertices, mesh.n, mesh.triangles, mesh.m, threads);
}

void expect_same_bits(const normals_and_areas& got, const normals_and_areas& want,
                      const std::string& label) {
    // Non-fatal checks, so a mismatch in the normals still lets the areas be reported.
    EXPECT_EQ(first_difference(got.normals, want.normals), "") << label << ": normals";
    EXPECT_EQ(first_difference(got.areas, want.areas), "") << label << ": areas";
}

// Triangles are one-based corner numbers stored as doubles, three per triangle. The count n is not
// derived from the positions, so the caller must pass exactly 3 * n coordinates.
raw_mesh mesh_of(std::int32_t n, std::vector<double> positions, std::vector<double> triangles) {
    raw_mesh mesh;
    mesh.n = n;
    mesh.m = static_cast<std::int32_t>(triangles.size() / 3);
    mesh.vertices = std::move(positions);
    mesh.triangles = std::move(triangles);
    return mesh;
}

// Small meshes where the order of addition and the corner cases show, and
// generated ones with repeats, against the plain computation, bit for bit.
TEST(VertexNormalsAndAreasTest, EqualsPlainComputation) {
    std::vector<std::pair<std::string, raw_mesh>> cases;
    // Vertex 1 is corner a, b and c of triangles of very different sizes,
    // so that any other order of addition rounds differently.
    cases.emplace_back("fan of mixed sizes",
                       mesh_of(5, {0, 0, 0, 1e-3, 0.3, 0.1, 1, 0, 0.2, 0.1, 7, -0.4, 3, 3, 3},
                               {2, 1, 3, 3, 4, 1, 1, 4, 5, 5, 2, 1}));
    // Vertices 1 to 3 lie on one line and the other two triangles repeat a corner, so every face
    // vector is zero and every normal takes the zero-length branch.
    cases.emplace_back("zero-area triangles and a collinear one",
                       mesh_of(4, {0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 1, 0}, {1, 2, 3, 1, 1, 1, 2, 2, 4}));
    // Only triangle 1, 2, 3 has area; vertex 4 belongs to no triangle and must end with a zero
    // normal and zero area.
    cases.emplace_back("repeated corners and an isolated vertex",
                       mesh_of(4, {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, {1, 1, 2, 2, 3, 3, 1, 2, 3}));
    // The faces are (0,0,1) and (0,0,-1). Normals cancel to zero, but areas do not: each vertex
    // gets 1/6 twice.
    cases.emplace_back("opposite faces cancel to a zero normal",
                       mesh_of(3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 2, 3, 1, 3, 2}));
    // 1e308 is finite, but squaring it overflows: triangle 1, 3, 4 has face z of -1e308 and
    // infinite area. Vertex 4 then divides by an infinite length, giving a z of -0.0, whose sign
    // the bitwise check also covers.
    cases.emplace_back("NaN and infinite positions",
                       mesh_of(4, {0, 0, 0, nan, 0, 0, 0, 1, 0, 1e308, -1e308, 0}, {1, 2, 3, 1, 3, 4}));
    cases.emplace_back("no triangles", mesh_of(2, {1, 2, 3, 4, 5, 6}, {}));
    cases.emplace_back("no vertices", mesh_of(0, {}, {}));
    testing::grid_options o;
    o.rows = 20;
    o.cols = 25;
    o.isolated = 7;
    o.duplicate_triangles = 0.1;
    o.degenerate_triangles = 0.1;
    cases.emplace_back("shuffled grid with repeats", testing::make_grid_mesh(o, 3));
    cases.emplace_back("subdivided bunny",
                       testing::subdivide_midpoints(
                           testing::read_off(FLOODSUM_SOURCE_DIR "/matlab/examples/bunny.off"), 1));
    for (const auto& [label, mesh] : cases)
        for (const unsigned threads : {1u, 3u}) expect_same_bits(computed(mesh, threads), reference(mesh), label);
}

// Large enough for every worker: the same bits for any thread count.
TEST(VertexNormalsAndAreasTest, ThreadCountsAgree) {
    testing::grid_options o;
    o.rows = 300;
    o.cols = 400;
    o.degenerate_triangles = 0.05;
    o.duplicate_triangles = 0.05;
    const raw_mesh mesh = testing::make_grid_mesh(o, 8);
    const normals_and_areas want = reference(mesh);
    for (const unsigned threads : {1u, 2u, 7u, 16u})
        expect_same_bits(computed(mesh, threads), want, std::to_string(threads) + " threads");
}

// Corners in any integer type, zero-based ones, and float positions give
// the results of the one-based double corners and the double copies.
TEST(VertexNormalsAndAreasTest, ElementTypesAgree) {
    testing::grid_options o;
    o.rows = 9;
    o.cols = 11;
    o.degenerate_triangles = 0.2;
    raw_mesh mesh = testing::make_grid_mesh(o, 4);
    const std::vector<float> single(mesh.vertices.begin(), mesh.vertices.end());
    // Widening float to double is exact, so after this the double mesh holds the same values as
    // the float copy. Without it the two inputs would differ by rounding and could not give equal
    // bits.
    mesh.vertices.assign(single.begin(), single.end());
    const normals_and_areas want = reference(mesh);
    const std::vector<std::int32_t> zero_based = testing::zero_based_corners(mesh);
    // The grid must stay small enough for every corner number to fit in 8 bits; converting a
    // double above 255 to uint8 is undefined.
    const std::vector<std::uint8_t> as_uint8(mesh.triangles.begin(), mesh.triangles.end());
    const std::vector<std::int16_t> as_int16(mesh.triangles.begin(), mesh.triangles.end());
    const std::vector<std::uint64_t> as_uint64(mesh.triangles.begin(), mesh.triangles.end());
    expect_same_bits(computed(single, mesh.n, mesh.triangles, mesh.m, 2), want, "float positions");
    expect_same_bits(computed(mesh.vertices, mesh.n, as_uint8, mesh.m, 2), want, "uint8 corners");
    expect_same_bits(computed(mesh.vertices, mesh.n, as_int16, mesh.m, 2), want, "int16 corners");
    expect_same_bits(computed(mesh.vertices, mesh.n, as_uint64, mesh.m, 2), want, "uint64 corners");
    expect_same_bits(computed(mesh.vertices, mesh.n, zero_based, mesh.m, 2, 0), want, "zero-based");
}

// A corner that names no vertex fails with the subscript error, whatever
// its type, and before any output is written.
TEST(VertexNormalsAndAreasTest, BadCornerThrowsBeforeWriting) {
    // Four vertices at one point. The geometry does not matter, since the call must throw before
    // using it for output.
    const std::vector<double> positions(12, 1.0);
    auto expect_bad = [&](const auto& corners, std::int32_t base, const std::string& label) {
        std::vector<double> normals(12, -7.0), areas(4, -7.0);
        // Caught by hand rather than with EXPECT_THROW so that the message and the untouched
        // outputs can be checked too.
        try {
            compute_vertex_normals_and_areas(mesh_arrays{positions.data(), 4, corner_array(corners.data(), base), 2, {}},
                                             normals.data(), areas.data(), 4);
            ADD_FAILURE() << label << " accepted";
        } catch (const bad_corner_error& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript") << label;
        }
        EXPECT_EQ(normals, std::vector<double>(12, -7.0)) << label;
        EXPECT_EQ(areas, std::vector<double>(4, -7.0)) << label;
    };
    // With four vertices the valid corners are 1 to 4, so 0 and 5 sit just outside. NaN makes
    // every ordered comparison false, and 1e300 either way fits no integer type, so it cannot be
    // converted before being checked.
    for (const double bad : {0.0, 5.0, nan, -1e300, 1e300})
        expect_bad(std::vector<double>{1, 2, 3, 1, bad, 4}, 1, "double " + std::to_string(bad));
    expect_bad(std::vector<std::uint8_t>{1, 2, 3, 4, 0, 1}, 1, "uint8 0");
    // Extremes where arithmetic could hide the error: subtracting the base from INT64_MIN
    // overflows, and UINT64_MAX changes value when narrowed.
    expect_bad(std::vector<std::int64_t>{1, 2, 3, INT64_MIN, 1, 2}, 1, "int64 minimum");
    expect_bad(std::vector<std::uint64_t>{1, 2, 3, UINT64_MAX, 1, 2}, 1, "uint64 maximum");
    expect_bad(std::vector<std::int32_t>{0, 1, 2, 3, -1, 0}, 0, "zero-based -1");
    // 4 would be valid with base 1, so this also shows that the base is honoured.
    expect_bad(std::vector<std::int32_t>{0, 1, 2, 3, 4, 0}, 0, "zero-based 4");
}

// A corner changed between two passes, after any of them, either ends the
// call with bad_corner_error or leaves normals and areas; a change after
// the corners were checked is caught, not read past the mesh.
TEST(VertexNormalsAndAreasTest, CornersChangedDuringTheCall) {
    const raw_mesh mesh = testing::make_grid_mesh(testing::grid_options{}, 1);
    std::vector<double> normals(3 * static_cast<std::size_t>(mesh.n)), areas(normals.size() / 3);
    for (const double value : testing::changed_corner_values(mesh.n)) {
        // Collects over all calls for one value: a single call that throws is enough, because a
        // change made after the last read of that corner may go unnoticed.
        bool caught = false;
        for (int call = 1; call <= testing::most_passes; ++call) {
            // A fresh copy for each call, since the callback overwrites a corner and would
            // otherwise spoil the next round.
            std::vector<double> corners = mesh.triangles;
            try {
                compute_vertex_normals_and_areas(mesh_arrays{mesh.vertices.data(), mesh.n, corners.data(), mesh.m, {}},
                                                 normals.data(), areas.data(),
                                                 {1, testing::change_corner_on_call(corners, corners.size() / 2, value, call)});
            } catch (const bad_corner_error&) {
                caught = true;
            }
        }
        EXPECT_TRUE(caught) << "corner changed to " << value;
    }
}

// A stop check that says stop ends the call with stopped_error.
TEST(VertexNormalsAndAreasTest, StopCheckEndsTheCall) {
    const raw_mesh mesh = testing::make_grid_mesh(testing::grid_options{}, 1);
    std::vector<double> normals(3 * static_cast<std::size_t>(mesh.n)), areas(normals.size() / 3);
    // The check asks to stop at once, so even this small mesh must consult it, both on one thread
    // and on several.
    for (const unsigned threads : {1u, 4u})
        EXPECT_THROW(compute_vertex_normals_and_areas(testing::arrays_of(mesh), normals.data(),
                                                      areas.data(), {threads, [] { return true; }}),
                     stopped_error);
}

}  // namespace
}  // namespace floodsum
