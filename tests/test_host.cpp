// The entry point, driven through the stand-in host: every check with its
// message and its place in the order, valid calls equal to the plain flood,
// and every failure leaving no array behind. The same cases run on the
// entry linked in (host_tests) and on the floodsum module as a host loads
// it (module_tests).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/call_arguments.hpp"
#include "host/entry_under_test.hpp"
#include "host/fake_host.hpp"
#include "host/host_test.hpp"
#include "support/raw_mesh.hpp"
#include "support/reference_flood.hpp"

namespace {

using fake_host::array_class;
using fake_host::array_ptr;
using fake_host::array_spec;
using fake_host::make_matrix;
using floodsum::testing::raw_mesh;

// The expected texts are spelled out here instead of being taken from the entry point, and the
// tests compare them whole, so a changed word or full stop in a message fails UsageChecks or
// ArgumentChecks.
const char* const usage =
    "Usage: areas = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist).";
const char* const transposed_vertices =
    "It seems like you only have 3 vertices. Please try to transpose the input matrix.";
const char* const transposed_triangles =
    "It seems like you only have 3 triangles. Please try to transpose the input matrix.";
// Normals given as N x 3 get this text and not the transposed one: their 3 columns already
// disagree with the N vertices. The transposed text below is expected when the column count fits
// and the row count does not, as with 4 x N.
const char* const normal_count = "Each point must be given a normal.";
const char* const transposed_normals =
    "It seems like you only have 3 normals. Please try to transpose the input matrix.";

struct call_result {
    bool ok = false;
    bool unwound = false;  // the host's own unwinding came out of the call
    std::string id, message;
    std::string progress;  // what the call printed through the host
    array_ptr out;
};

// Calls the entry point with `args`; any array it leaves in the output slot
// is owned by the result. Nothing of a call may reach the process's own
// standard output.
call_result call(std::vector<const mxArray*> args, int nlhs = 1) {
    fake_host::screen& screen = fake_host::host_screen();
    screen.text.clear();
    screen.flushed_at.clear();
    screen.flush_times.clear();
    screen.flush_arguments.clear();
    screen.lines = 0;
    std::ostringstream standard_output;
    std::streambuf* old = std::cout.rdbuf(standard_output.rdbuf());
    mxArray* plhs[2] = {nullptr, nullptr};
    call_result r;
    try {
        fake_host::floodsum_entry()(nlhs, plhs, static_cast<int>(args.size()),
                                    args.empty() ? nullptr : args.data());
        r.ok = true;
    } catch (const fake_host::host_error& e) {
        r.id = e.id;
        r.message = e.what();
    } catch (const fake_host::host_unwinding&) {
        r.unwound = true;
    }
    std::cout.rdbuf(old);
    EXPECT_EQ(standard_output.str(), "");
    r.progress = fake_host::host_screen().text;
    r.out.reset(plhs[0]);
    EXPECT_EQ(plhs[1], nullptr);
    return r;
}

using arguments = fake_host::call_arguments;

// Two grids of 6 x 5 and two isolated vertices: 2 * 30 + 2 = 62 vertices. The count must not
// become 3, which the entry point takes for a transposed matrix.
raw_mesh small_mesh(std::uint64_t seed = 3) {
    floodsum::testing::grid_options o;
    o.rows = 6;
    o.cols = 5;
    o.components = 2;
    o.isolated = 2;
    o.degenerate_triangles = 0.1;
    return floodsum::testing::make_grid_mesh(o, seed);
}

// Copies the elements in storage order, so a row and a column of the same values look alike; tests
// that care about the shape check it separately. An array without data gives an empty vector.
std::vector<double> row_of(const mxArray* a) {
    const double* p = mxGetPr(a);
    return p ? std::vector<double>(p, p + mxGetNumberOfElements(a)) : std::vector<double>{};
}

// Compares bytes, not values: 0.0 and -0.0 differ, and a NaN equals a NaN with the same bits. The
// test for empty keeps memcmp from being handed null pointers, and 8 is the size of a double.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

// Lets a test state sizes that could hardly be allocated: 3 x 2^31 doubles would take 48 GiB. It
// suits calls that must be refused from shape or class alone, before an element is read.
array_ptr claimed(std::size_t rows, std::size_t cols, array_class kind = array_class::double_class,
                  bool complex = false, bool sparse = false) {
    array_spec spec;
    spec.kind = kind;
    spec.rows = rows;
    spec.cols = cols;
    spec.complex = complex;
    spec.sparse = sparse;
    return fake_host::make_array(spec);  // a shape without data behind it
}

using HostTest = fake_host::host_test;

TEST_F(HostTest, ValidCallEqualsPlainFlood) {
    const raw_mesh raw = small_mesh();
    for (const double threads : {1.0, 4.0}) {
        // The same expected bits are required with one thread and with four: the thread count must
        // not change the order in which a sum is rounded.
        fake_host::host_threads().value = threads;
        arguments args(raw);
        // Only the first element of each threshold counts.
        args.dot_thresh = make_matrix(1, 3, {0.9, -5.0, 7.0});
        // A column here and a row above, so the extra elements are ignored in either shape.
        // Reading the second element would give a distance of 0.0 and other sums.
        args.max_dist = make_matrix(2, 1, {2.0, 0.0});
        const call_result r = call(args.list());
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(mxGetM(r.out.get()), 1u);
        EXPECT_EQ(mxGetN(r.out.get()), static_cast<std::size_t>(raw.n));
        std::ostringstream want_progress;
        const std::vector<double> want =
            floodsum::testing::reference_patch_areas(raw, 0.9, 2.0, want_progress);
        EXPECT_TRUE(same_bits(row_of(r.out.get()), want));
        EXPECT_EQ(r.progress, want_progress.str());
    }
    // Two passes of the loop, one question each. The counter was reset in SetUp and runs on across
    // both calls.
    EXPECT_EQ(fake_host::host_threads().calls, 2);  // asked once per call
}

// The progress lines are flushed by calling drawnow, deferring the
// caller's callbacks, never by evaluating a statement: the first line at
// once, the others only once 100 ms have passed since the last flush, so
// at most 10 a second. The line after a slow one (the host took 150 ms to
// print it) is certain to be flushed. A host that cannot flush changes
// nothing.
TEST_F(HostTest, ProgressIsFlushedAtMostTenTimesASecond) {
    floodsum::testing::grid_options o;
    o.rows = 50;
    o.cols = 70;
    const raw_mesh raw = floodsum::testing::make_grid_mesh(o, 8);
    std::ostringstream want_progress;
    const std::vector<double> want =
        floodsum::testing::reference_patch_areas(raw, 0.9, 2.0, want_progress);
    ASSERT_EQ(want_progress.str(), "0%\n28.5714%\n57.1429%\n85.7143%\n");
    std::vector<std::size_t> line_ends;
    for (std::size_t at = 0; (at = want_progress.str().find('\n', at)) != std::string::npos;)
        line_ends.push_back(++at);
    fake_host::host_screen().slow_line = 2;
    fake_host::host_screen().slow_for = std::chrono::milliseconds(150);
    for (const bool drawnow_fails : {false, true}) {
        for (const double threads : {1.0, 4.0}) {
            fake_host::host_threads().value = threads;
            fake_host::host_screen().drawnow_fails = drawnow_fails;
            arguments args(raw);
            const call_result r = call(args.list());
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_TRUE(same_bits(row_of(r.out.get()), want));
            EXPECT_EQ(r.progress, want_progress.str());
            const fake_host::screen& screen = fake_host::host_screen();
            ASSERT_GE(screen.flushed_at.size(), 2u);
            EXPECT_EQ(screen.flushed_at[0], line_ends[0]);
            EXPECT_EQ(screen.flushed_at[1], line_ends[1]);
            for (std::size_t i = 0; i < screen.flushed_at.size(); ++i) {
                EXPECT_NE(std::find(line_ends.begin(), line_ends.end(), screen.flushed_at[i]),
                          line_ends.end());
                EXPECT_EQ(screen.flush_arguments[i], "nocallbacks");
                if (i > 0) {
                    EXPECT_GE(screen.flush_times[i] - screen.flush_times[i - 1],
                              std::chrono::milliseconds(100))
                        << "flush " << i;
                }
            }
        }
    }
}

// The host's own unwinding out of one of its calls (here the printer, as
// its Ctrl-C or out-of-memory handling would) passes through the entry
// point untouched, after the workers are joined: not turned into an error
// of floodsum's, and no array destroyed on the way. The output array is
// still in its slot, for the host to free, as it frees every array of a
// call it ends (the test frees it here).
TEST_F(HostTest, HostUnwindingPassesThrough) {
    floodsum::testing::grid_options o;
    o.rows = 120;
    o.cols = 100;
    const raw_mesh raw = floodsum::testing::make_grid_mesh(o, 21);
    fake_host::host_screen().unwind_at_line = 2;
    for (const double threads : {1.0, 4.0}) {
        fake_host::host_threads().value = threads;
        arguments args(raw);
        const call_result r = call(args.list());
        EXPECT_TRUE(r.unwound) << threads << " threads: " << r.id << " " << r.message;
        EXPECT_NE(r.out, nullptr);
        EXPECT_EQ(fake_host::arrays_destroyed_while_unwinding(), 0u);
    }
}

TEST_F(HostTest, ThreadSettingFallsBackWhenTheHostCannotSay) {
    const raw_mesh raw = small_mesh(5);
    std::ostringstream ignored;
    const std::vector<double> want = floodsum::testing::reference_patch_areas(raw, 0.9, 2.0, ignored);
    // Zero, a negative number, NaN and a count far too large for an int: none may fail the call.
    // The test sees the sums, not the number of threads that was chosen.
    for (const double value : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), 1e12}) {
        fake_host::host_threads().value = value;
        arguments args(raw);
        const call_result r = call(args.list());
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(same_bits(row_of(r.out.get()), want)) << value;
    }
    // Here the query itself fails instead of returning an odd value, and the call must still
    // succeed with the same sums.
    fake_host::host_threads().fails = true;
    arguments args(raw);
    const call_result r = call(args.list());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(same_bits(row_of(r.out.get()), want));
}

TEST_F(HostTest, SmallAndEmptyInputs) {
    raw_mesh four;
    // Four is the smallest count above the 3 columns that are refused as transposed. All points
    // and normals are zero and there are no triangles, so no vertex has a neighbour to collect.
    four.n = 4;
    four.vertices.assign(12, 0.0);
    four.normals.assign(12, 0.0);
    four.areas = {1.5, -0.0, 3.0, 4.0};
    arguments args(four);
    call_result r = call(args.list());
    ASSERT_TRUE(r.ok) << r.message;
    // Each vertex gets just its own area. The -0.0 comes back as 0.0, as it does from a sum that
    // starts at 0.0 (0.0 + -0.0 is 0.0), and same_bits would notice the difference.
    EXPECT_TRUE(same_bits(row_of(r.out.get()), {1.5, 0.0, 3.0, 4.0}));
    EXPECT_EQ(r.progress, "0%\n");

    // No triangles may also come as a 0 x 0 matrix.
    args.triangles = make_matrix(0, 0, {});
    EXPECT_TRUE(call(args.list()).ok);

    // No vertices at all is a valid call: the result is a 1 x 0 array, not a missing one, and not
    // even the 0% line is written. The areas may be 0 x 0 because their element count is what has
    // to match.
    arguments empty(raw_mesh{});
    empty.areas = make_matrix(0, 0, {});
    r = call(empty.list());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(mxGetM(r.out.get()), 1u);
    EXPECT_EQ(mxGetN(r.out.get()), 0u);
    EXPECT_EQ(r.progress, "");
}

TEST_F(HostTest, UsageChecks) {
    const raw_mesh raw = small_mesh();
    arguments args(raw);
    std::vector<const mxArray*> seven = args.list();
    // Repeats a valid array, so the number of arguments is the one thing wrong with the call.
    seven.push_back(args.areas.get());
    std::vector<const mxArray*> five = args.list();
    five.pop_back();
    const struct {
        std::vector<const mxArray*> args;
        int nlhs;
    } cases[] = {{args.list(), 0}, {args.list(), 2}, {five, 1}, {seven, 1}, {{}, 1}};
    for (const auto& c : cases) {
        const call_result r = call(c.args, c.nlhs);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.id, "floodsum:usage");
        EXPECT_EQ(r.message, usage) << c.args.size() << " inputs, " << c.nlhs << " outputs";
    }
    // The argument counts are checked before the host is asked for its threads.
    EXPECT_EQ(fake_host::host_threads().calls, 0);
}

// Every rejected call: the change to a valid call, the identifier and the
// message. Their order in the table is the order of the checks where two
// could apply.
TEST_F(HostTest, ArgumentChecks) {
    const raw_mesh raw = small_mesh();  // 62 vertices
    const std::size_t n = static_cast<std::size_t>(raw.n);
    // 2^31 is one more than 2147483647, the largest 32-bit signed index, and so the smallest
    // column count that must be refused.
    const std::size_t big = std::size_t{1} << 31;
    struct check_case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; `n` and `big`
        // reach them as parameters instead.
        void (*change)(arguments&, std::size_t n, std::size_t big);
        const char* id;
        std::string message;
    };
    const check_case cases[] = {
        {"3 x 3 vertices", [](arguments& a, std::size_t, std::size_t) {
             // Three vertices in the right layout cannot be told from a transposed matrix, so any
             // matrix with 3 columns is refused, even 3 x 3.
             a.vertices = make_matrix(3, 3, std::vector<double>(9, 0.0));
         }, "floodsum:transposedVertices", transposed_vertices},
        {"N x 3 vertices", [](arguments& a, std::size_t n, std::size_t) {
             a.vertices = make_matrix(n, 3, std::vector<double>(3 * n, 0.0));
         }, "floodsum:transposedVertices", transposed_vertices},
        {"3 columns of vertices and of triangles", [](arguments& a, std::size_t, std::size_t) {
             // Both matrices have 3 columns; the error must be the one for the vertices.
             a.vertices = make_matrix(3, 3, std::vector<double>(9, 0.0));
             a.triangles = make_matrix(3, 3, {1, 2, 3, 1, 2, 3, 1, 2, 3});
         }, "floodsum:transposedVertices", transposed_vertices},
        {"3 x 3 triangles", [](arguments& a, std::size_t, std::size_t) {
             a.triangles = make_matrix(3, 3, {1, 2, 3, 1, 2, 3, 1, 2, 3});
         }, "floodsum:transposedTriangles", transposed_triangles},
        {"N x 3 normals", [](arguments& a, std::size_t n, std::size_t) {
             a.normals = make_matrix(n, 3, std::vector<double>(3 * n, 0.0));
         }, "floodsum:normalCount", normal_count},
        {"4 x N normals", [](arguments& a, std::size_t n, std::size_t) {
             a.normals = make_matrix(4, n, std::vector<double>(4 * n, 0.0));
         }, "floodsum:transposedNormals", transposed_normals},
        {"shape checks come before type checks", [](arguments& a, std::size_t, std::size_t) {
             // Wrong in shape and in class. The shape must be reported, although an int32 array
             // would be refused for the vertices anyway.
             a.vertices = claimed(3, 3, array_class::int32_class);
         }, "floodsum:transposedVertices", transposed_vertices},
        {"2 x N vertices", [](arguments& a, std::size_t n, std::size_t) {
             a.vertices = make_matrix(2, n, std::vector<double>(2 * n, 0.0));
         }, "floodsum:vertexRows",
         "Argument 'vertices' must be 3 x N: one column (x, y, z) per vertex."},
        {"2 x M triangles", [](arguments& a, std::size_t, std::size_t) {
             a.triangles = make_matrix(2, 4, std::vector<double>(8, 1.0));
         }, "floodsum:triangleRows",
         "Argument 'triangles' must be 3 x M: one column of three one-based vertex numbers per "
         "triangle."},
        {"areas one short", [](arguments& a, std::size_t n, std::size_t) {
             // A column of 61 values for 62 vertices. The orientation is accepted, as the message
             // asks for a number of values and not for a shape; the count is what fails.
             a.areas = make_matrix(n - 1, 1, std::vector<double>(n - 1, 1.0));
         }, "floodsum:areaCount",
         "Argument 'areas' must hold one value per vertex: " + std::to_string(n) + " values, not " +
             std::to_string(n - 1) + "."},
        {"areas one long", [](arguments& a, std::size_t n, std::size_t) {
             a.areas = make_matrix(1, n + 1, std::vector<double>(n + 1, 1.0));
         }, "floodsum:areaCount",
         "Argument 'areas' must hold one value per vertex: " + std::to_string(n) + " values, not " +
             std::to_string(n + 1) + "."},
        {"empty dot_thresh", [](arguments& a, std::size_t, std::size_t) {
             a.dot_thresh = make_matrix(0, 0, {});
         }, "floodsum:emptyThreshold", "Argument 'dot_thresh' must not be empty: give one number."},
        {"empty max_dist", [](arguments& a, std::size_t, std::size_t) {
             a.max_dist = make_matrix(1, 0, {});
         }, "floodsum:emptyThreshold", "Argument 'max_dist' must not be empty: give one number."},
        {"2^31 vertices", [](arguments& a, std::size_t, std::size_t big) {
             // Vertices, normals and areas all claim the same count, so the checks that compare
             // them with each other have nothing to report and the size remains.
             a.vertices = claimed(3, big);
             a.normals = claimed(3, big);
             a.areas = claimed(1, big);
         }, "floodsum:tooLarge",
         "Argument 'vertices' has more than 2147483647 columns, the most floodsum can index."},
        {"2^32 + 3 vertices are not taken for 3", [](arguments& a, std::size_t, std::size_t big) {
             // 2^32 + 3 is 4294967299, whose low 32 bits are 3. Narrowed before the check, it
             // would pass for a 3-column matrix and give the transposed error. The areas keep
             // their 62 values, so the size is also expected to be reported before the area count.
             a.vertices = claimed(3, 2 * big + 3);
             a.normals = claimed(3, 2 * big + 3);
         }, "floodsum:tooLarge",
         "Argument 'vertices' has more than 2147483647 columns, the most floodsum can index."},
        {"2^31 triangles", [](arguments& a, std::size_t, std::size_t big) {
             a.triangles = claimed(3, big);
         }, "floodsum:tooLarge",
         "Argument 'triangles' has more than 2147483647 columns, the most floodsum can index."},
        {"corner 0", [](arguments& a, std::size_t, std::size_t) {
             // Corners are one-based, so 0 is the first value below the range. It stands in the
             // second triangle, after a valid first one.
             a.triangles = make_matrix(3, 2, {1, 2, 3, 0, 2, 3});
         }, "floodsum:badCorner", "invalid vector<T> subscript"},
        {"corner N + 1", [](arguments& a, std::size_t n, std::size_t) {
             // With 62 vertices this is corner 63, the first value above the range.
             a.triangles = make_matrix(3, 1, {1, 2, static_cast<double>(n + 1)});
         }, "floodsum:badCorner", "invalid vector<T> subscript"},
        {"corner NaN", [](arguments& a, std::size_t, std::size_t) {
             // NaN compares false with both ends of the range, so a check written as "below 1 or
             // above N" would let it through.
             a.triangles = make_matrix(3, 1, {1, std::numeric_limits<double>::quiet_NaN(), 2});
         }, "floodsum:badCorner", "invalid vector<T> subscript"},
    };
    for (const check_case& c : cases) {
        // Every case starts from a fresh valid call, so one change cannot carry over to the next.
        // The list is taken after the change, since `change` may replace the arrays it points to.
        arguments args(raw);
        c.change(args, n, big);
        const call_result r = call(args.list());
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.id, c.id) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.out, nullptr) << c.name;
        EXPECT_EQ(r.progress, "") << c.name;
    }
}

// Each argument in turn of a class, complexity or storage the core cannot
// read is named in the error, with the classes it may have.
TEST_F(HostTest, RefusedClassesNameTheArgument) {
    const raw_mesh raw = small_mesh();
    const char* const names[] = {"vertices", "triangles", "normals", "areas", "dot_thresh", "max_dist"};
    // Eight rows are refused for every argument, one for the triangles alone and two for the
    // others. The triangles therefore see 9 kinds and each other argument 10.
    const struct {
        array_class kind;
        bool complex, sparse;
        bool corners_only;  // refused for the triangles, taken elsewhere
        bool values_only;   // refused everywhere but the triangles
    } kinds[] = {{array_class::logical_class, false, false, false, false},
                 {array_class::char_class, false, false, false, false},
                 {array_class::cell_class, false, false, false, false},
                 {array_class::struct_class, false, false, false, false},
                 {array_class::double_class, true, false, false, false},
                 {array_class::double_class, false, true, false, false},
                 {array_class::single_class, true, false, false, false},
                 {array_class::int32_class, true, false, false, false},
                 {array_class::single_class, false, false, true, false},
                 {array_class::int8_class, false, false, false, true},
                 {array_class::uint64_class, false, false, false, true}};
    for (int i = 0; i < 6; ++i) {
        for (const auto& k : kinds) {
            // Index 1 is the triangles. Skipped here are the pairs that are valid: integer classes
            // as corners, and single precision everywhere else.
            if ((i == 1 && k.values_only) || (i != 1 && k.corners_only)) continue;
            arguments args(raw);
            // The replacement keeps the rows and columns of the valid array, so the shape checks
            // pass and the class is what gets refused.
            array_ptr* slot = args.slot(i);
            *slot = claimed(mxGetM(slot->get()), mxGetN(slot->get()), k.kind, k.complex, k.sparse);
            const call_result r = call(args.list());
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.id, "floodsum:argumentClass");
            EXPECT_EQ(r.message, std::string("Argument '") + names[i] +
                                     (i == 1 ? "' must be a real, full double or integer array "
                                               "(int8 to uint64)."
                                             : "' must be a real, full double or single array."))
                << names[i];
            EXPECT_EQ(r.out, nullptr);
        }
    }
}

// A mesh whose every corner fits every integer class: small enough for int8.
raw_mesh tiny_mesh() {
    // An int8 reaches 127, so rows, cols and isolated vertices have to stay small enough for every
    // vertex number, and the number one past the last that the bad-corner cases use, to fit.
    floodsum::testing::grid_options o;
    o.rows = 8;
    o.cols = 10;
    o.isolated = 3;
    o.degenerate_triangles = 0.1;
    o.special_values = 0.03;
    return floodsum::testing::make_grid_mesh(o, 9);
}

// Integer corners of every class and single-precision values give exactly
// the sums of the same call on double copies of every argument.
TEST_F(HostTest, AcceptedClassesEqualTheirDoubleCopies) {
    const raw_mesh raw = tiny_mesh();
    auto as = [](array_class kind, std::size_t rows, std::size_t cols, const std::vector<double>& values) {
        array_spec spec;
        spec.kind = kind;
        spec.rows = rows;
        spec.cols = cols;
        spec.values = values;
        return fake_host::make_array(spec);
    };
    // The double copies: singles rounded as a single array holds them.
    auto rounded = [](std::vector<double> values) {
        // The trip through float drops the bits a single cannot hold: 0.9 becomes about
        // 0.89999998. Feeding unrounded doubles to the reference flood would give different sums.
        for (double& v : values) v = static_cast<double>(static_cast<float>(v));
        return values;
    };
    raw_mesh copy = raw;
    copy.vertices = rounded(raw.vertices);
    copy.normals = rounded(raw.normals);
    copy.areas = rounded(raw.areas);
    // The thresholds are rounded like the data, since a gate compared with 0.9 instead of
    // 0.89999998 could decide differently at the edge.
    const double dot_thresh = static_cast<float>(0.9), max_dist = static_cast<float>(2.3);
    std::ostringstream want_progress;
    const std::vector<double> want =
        floodsum::testing::reference_patch_areas(copy, dot_thresh, max_dist, want_progress);

    const array_class corner_classes[] = {
        array_class::double_class, array_class::int8_class,  array_class::uint8_class,
        array_class::int16_class,  array_class::uint16_class, array_class::int32_class,
        array_class::uint32_class, array_class::int64_class, array_class::uint64_class};
    for (const array_class corners : corner_classes) {
        for (const double threads : {1.0, 3.0}) {
            fake_host::host_threads().value = threads;
            arguments args(copy, dot_thresh, max_dist);
            args.triangles = as(corners, 3, raw.m, raw.triangles);
            // With double corners the whole call stays on the double copies. For the integer
            // classes the values come from `raw`, not `copy`, so it is the single array that does
            // the rounding.
            if (corners != array_class::double_class) {
                args.vertices = as(array_class::single_class, 3, raw.n, raw.vertices);
                args.normals = as(array_class::single_class, 3, raw.n, raw.normals);
                // A column, where `arguments` builds a row: both layouts must give the same sums.
                args.areas = as(array_class::single_class, raw.n, 1, raw.areas);
                args.dot_thresh = as(array_class::single_class, 1, 1, {0.9});
                args.max_dist = as(array_class::single_class, 1, 1, {2.3});
            }
            const call_result r = call(args.list());
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_TRUE(same_bits(row_of(r.out.get()), want)) << static_cast<int>(corners);
            EXPECT_EQ(r.progress, want_progress.str());
        }
    }

    // An integer corner outside 1..N fails as a double one would.
    for (const double bad : {0.0, static_cast<double>(raw.n) + 1, -1.0, 1e30}) {
        for (const array_class corners : {array_class::int8_class, array_class::int32_class,
                                          array_class::uint64_class, array_class::int64_class}) {
            std::vector<double> values = raw.triangles;
            // Element 4 is the second corner of the second triangle (3 * 1 + 1), so valid corners
            // come before and after it.
            values[4] = bad;
            arguments args(copy);
            args.triangles = as(corners, 3, raw.m, values);
            const call_result r = call(args.list());
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.id, "floodsum:badCorner") << bad;
            EXPECT_EQ(r.message, "invalid vector<T> subscript");
            EXPECT_EQ(r.out, nullptr);
        }
    }
}

// An interrupt stops preparation or the flood: the call ends with its own
// error, leaves no array, asks the host only from the calling thread, and
// the next call is whole. Each stop is certain: the flag is set before the
// call, or by the first progress line, and a pass never ends without a look
// at it.
TEST_F(HostTest, InterruptEndsTheCallAndTheNextOneWorks) {
    floodsum::testing::grid_options o;
    o.rows = 120;
    o.cols = 100;
    const raw_mesh large = floodsum::testing::make_grid_mesh(o, 21);  // passes on workers
    const raw_mesh small = small_mesh();                              // on the calling thread
    for (const raw_mesh* raw : {&large, &small}) {
        for (const double threads : {1.0, 4.0}) {
            fake_host::host_threads().value = threads;
            for (const bool in_flood : {false, true}) {
                fake_host::host_interrupt() = {};
                fake_host::host_interrupt().pending = !in_flood;
                fake_host::host_interrupt().at_first_progress_line = in_flood;
                arguments args(*raw);
                const call_result r = call(args.list());
                const std::string where = std::to_string(raw->n) + " vertices, " +
                                          std::to_string(threads) + " threads, " +
                                          (in_flood ? "in the flood" : "before the call");
                EXPECT_FALSE(r.ok) << where;
                EXPECT_EQ(r.id, "floodsum:interrupted") << where;
                EXPECT_EQ(r.message, "Interrupted: no result was returned.") << where;
                EXPECT_EQ(r.out, nullptr) << where;
                // Set before the call, the flag stops the preparation: no
                // progress line is written.
                EXPECT_EQ(r.progress.substr(0, 3), in_flood ? "0%\n" : "") << where;
                // The flag is set as the first line is written: no flush
                // follows it.
                EXPECT_TRUE(fake_host::host_screen().flushed_at.empty()) << where;
            }
        }
    }
    fake_host::host_interrupt() = {};
    arguments args(small);
    const call_result r = call(args.list());
    ASSERT_TRUE(r.ok) << r.message;
    std::ostringstream ignored;
    EXPECT_TRUE(same_bits(row_of(r.out.get()),
                          floodsum::testing::reference_patch_areas(small, 0.9, 2.0, ignored)));
}

}  // namespace
