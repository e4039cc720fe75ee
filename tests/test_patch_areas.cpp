/*
 * Checks that the flood's per-vertex area sums match, bit for bit, those of a plain reference
 * flood, and that its progress text matches too. A raw_mesh is viewed as mesh_arrays, prepared
 * into a patch_input, then flooded into a buffer the caller sized; preparation must come first
 * because the flood reads its result. The run helper wraps that path for the tests that need just
 * sums and progress. Tests of seed lists, float arrays, bad corners or stop checks call the two
 * steps directly. Generated and scanned meshes are compared with the reference, while small
 * hand-built ones have their expected values written out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/tuned_flood.hpp"
#include "patch/patch_areas.hpp"
#include "support/captured_cout.hpp"
#include "support/gate_edges.hpp"
#include "support/off_mesh.hpp"
#include "support/raw_mesh.hpp"
#include "support/reference_flood.hpp"
#include "support/same_bits.hpp"
#include "util/errors.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {
namespace {

using testing::captured_cout;
using testing::bits;
using testing::first_difference;
using testing::raw_mesh;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// What one call to run produced: the sums in the caller's vertex order, and the text the flood
// printed to cout while it ran.
struct run_result {
    std::vector<double> sums;
    std::string progress;
};

// Tuning fields other than these two keep their defaults. The tests pass chunk 0 where the chunk
// size is left to the library, and a positive chunk to force that many seeds per chunk.
flood_tuning tuned(std::int32_t chunk, vertex_numbering numbering) {
    flood_tuning tuning;
    tuning.chunk_seeds = chunk;
    tuning.numbering = numbering;
    return tuning;
}

// `numbering` for preparation.
flood_tuning numbered(vertex_numbering numbering) { return tuned(0, numbering); }

// One call; with `one_pool`, preparation and flood share one pool, as in a
// host's call.
run_result run(const raw_mesh& raw, double dot_thresh, double max_dist, unsigned threads = 1,
               std::int32_t chunk = 0, vertex_numbering numbering = vertex_numbering::automatic,
               bool one_pool = false) {
    const flood_tuning tuning = tuned(chunk, numbering);
    const mesh_arrays mesh = testing::arrays_of(raw);
    run_result r;
    // The flood writes into this buffer and does not size it, so it must hold raw.n entries
    // beforehand. Filling it with -1 makes an entry the flood never wrote stand out in the
    // comparison, where a 0 could pass for a sum.
    r.sums.assign(static_cast<std::size_t>(raw.n), -1.0);
    if (one_pool) {
        // The pool is sized by call_threads from the mesh, the request and the tuning, not by the
        // bare thread count, and must outlive both steps that borrow it.
        worker_pool pool(call_threads(mesh, threads, tuning));
        const patch_input input = prepare_patch_input(mesh, pool, tuning);
        // Capture begins after preparation, so the progress text holds just what the flood call
        // prints.
        captured_cout capture;
        compute_patch_areas(input, raw.areas.data(), dot_thresh, max_dist, r.sums.data(), pool,
                            write_progress_line, tuning);
        r.progress = capture.text();
        return r;
    }
    // Here each step gets its own options holding a thread count and no stop check, in place of a
    // pool made by the caller.
    const patch_input input = prepare_patch_input(mesh, {threads}, tuning);
    captured_cout capture;
    compute_patch_areas(input, raw.areas.data(), dot_thresh, max_dist, r.sums.data(), {threads},
                        write_progress_line, tuning);
    r.progress = capture.text();
    return r;
}

// The strongest check: on many generated meshes and gate settings, the sums
// have exactly the bits of the plain step-by-step flood, for any thread
// count, chunk size, internal numbering and pool, and so does the progress
// text.
TEST(PatchAreasTest, EqualsReferenceBitForBit) {
    // The edges of the distance gate: both zeros, negative values, which act as their size, and
    // NaN and infinity, which open it. 1e300 is finite, but its square overflows to infinity, so
    // it exercises the squared comparison as well.
    const double max_dists[] = {0.0, -0.0, 0.7, -1.5, 1.5, 3.0, 1e300, inf, nan};
    // A neighbour passes when its dot product is strictly above the threshold. So -2 lets all
    // pairs of unit normals through, while infinity and NaN reject each neighbour and leave the
    // seed's own area.
    const double dot_threshes[] = {-2.0, -0.5, 0.0, -0.0, 0.9, 0.98, 1.0, inf, -inf, nan};
    struct thread_setting {
        unsigned threads;
        std::int32_t chunk;
        vertex_numbering numbering;
        // The default lets the first six settings below leave this out; the last two set it, to
        // run preparation and flood on one shared pool.
        bool one_pool = false;
    };
    std::vector<thread_setting> thread_settings = {{1, 0, vertex_numbering::callers},
                                                   {1, 0, vertex_numbering::spatial},
                                                   {2, 1, vertex_numbering::spatial},
                                                   {3, 7, vertex_numbering::callers},
                                                   {8, 3, vertex_numbering::spatial},
                                                   {8, 0, vertex_numbering::automatic},
                                                   {4, 2, vertex_numbering::spatial, true},
                                                   {3, 2, vertex_numbering::spatial, true}};
    // Twelve meshes, nine distances and ten thresholds make 1080 reference floods, each compared
    // with eight settings: 8640 runs. Keep the meshes small if you add values to any of these
    // lists.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        testing::grid_options o;
        // The shape options come from a generator seeded by the loop's seed, so the seed named in
        // a failure message is enough to rebuild the same mesh.
        testing::random_source pick(seed * 7919);
        o.rows = 2 + static_cast<std::int32_t>(pick.below(12));
        o.cols = 2 + static_cast<std::int32_t>(pick.below(12));
        o.components = 1 + static_cast<std::int32_t>(pick.below(3));
        o.isolated = static_cast<std::int32_t>(pick.below(4));
        o.duplicate_triangles = 0.1;
        o.degenerate_triangles = 0.1;
        // Seeds 3, 6, 9 and 12 mix in special values; the other eight meshes go without, so
        // ordinary sums are covered too.
        o.special_values = seed % 3 == 0 ? 0.05 : 0.0;
        const raw_mesh raw = testing::make_grid_mesh(o, seed);
        for (const double max_dist : max_dists) {
            for (const double dot_thresh : dot_threshes) {
                std::ostringstream want_progress;
                // Computed once per gate pair, outside the loop over settings, because the answer
                // must not depend on threads, chunks, numbering or pool.
                const std::vector<double> want =
                    testing::reference_patch_areas(raw, dot_thresh, max_dist, want_progress);
                for (const thread_setting& t : thread_settings) {
                    const run_result got =
                        run(raw, dot_thresh, max_dist, t.threads, t.chunk, t.numbering, t.one_pool);
                    const std::string diff = first_difference(got.sums, want);
                    // ASSERT ends the test at the first mismatch, so one broken rule does not
                    // print thousands of failures; the message names the full setting needed to
                    // repeat the run.
                    ASSERT_EQ(diff, "") << "seed " << seed << ", max_dist " << max_dist
                                        << ", dot_thresh " << dot_thresh << ", threads "
                                        << t.threads << ", chunk " << t.chunk << ", numbering "
                                        << static_cast<int>(t.numbering) << ", one pool "
                                        << t.one_pool;
                    ASSERT_EQ(got.progress, want_progress.str());
                }
            }
        }
    }
}

// A call on some seeds gives each the bits of the whole call's sum of that
// vertex, in the order listed (repeats and all), whichever numbering, pool,
// threads and chunks; its progress lines count the seeds it floods. A seed
// that names no vertex is refused before anything is written.
TEST(PatchAreasTest, SeedSetsGiveTheWholeCallsSums) {
    testing::grid_options o;
    o.rows = 40;
    o.cols = 45;
    o.components = 2;
    o.isolated = 3;
    o.shuffle = true;
    const raw_mesh raw = testing::make_grid_mesh(o, 17);
    const mesh_arrays mesh = testing::arrays_of(raw);
    std::ostringstream ignored;
    // The reference floods all vertices, and the seed runs pick their expected values out of it.
    // Its progress text is dropped because it counts vertices, whereas a seed call counts its
    // seeds.
    const std::vector<double> want = testing::reference_patch_areas(raw, 0.9, 2.5, ignored);
    testing::random_source pick(5);
    std::vector<std::int32_t> some;  // in no order, one repeated
    for (int k = 0; k < 1500; ++k) some.push_back(static_cast<std::int32_t>(pick.below(static_cast<std::uint64_t>(raw.n))));
    // Guarantees a repeat whatever the draws gave, and brings the list to 1501 seeds, a count the
    // expected progress text below depends on.
    some.push_back(some.front());
    const std::vector<std::int32_t> none;
    // The empty list has to mean no seeds at all, not the whole mesh: nothing is written and no
    // progress line appears. Its data() may be null, so only the count can tell.
    const std::vector<std::int32_t>* const seed_lists[] = {&some, &none};
    struct seed_case {
        unsigned threads;
        std::int32_t chunk;
        vertex_numbering numbering;
        bool one_pool;
    };
    const seed_case cases[] = {{1, 0, vertex_numbering::callers, false}, {1, 0, vertex_numbering::spatial, false},
                               {4, 3, vertex_numbering::callers, false}, {4, 0, vertex_numbering::spatial, true},
                               {3, 7, vertex_numbering::spatial, false}};
    for (const seed_case& c : cases) {
        const flood_tuning tuning = tuned(c.chunk, c.numbering);
        for (const std::vector<std::int32_t>* ids : seed_lists) {
            const seed_set seeds{ids->data(), ids->size()};
            // Sized by the seed list, not by the mesh: entry k belongs to the vertex named by seed
            // k, so a repeated seed gets its sum twice.
            std::vector<double> got(ids->size(), -1.0);
            captured_cout capture;
            if (c.one_pool) {
                worker_pool pool(call_threads(mesh, c.threads, tuning));
                const patch_input input = prepare_patch_input(mesh, pool, tuning);
                compute_patch_areas(input, raw.areas.data(), 0.9, 2.5, got.data(), pool, write_progress_line, tuning,
                                    seeds);
            } else {
                const patch_input input = prepare_patch_input(mesh, {c.threads}, tuning);
                compute_patch_areas(input, raw.areas.data(), 0.9, 2.5, got.data(), {c.threads}, write_progress_line,
                                    tuning, seeds);
            }
            std::vector<double> want_some;
            for (const std::int32_t v : *ids) want_some.push_back(want[static_cast<std::size_t>(v)]);
            const std::string what = "threads " + std::to_string(c.threads) + ", numbering " +
                                     std::to_string(static_cast<int>(c.numbering)) + ", " +
                                     std::to_string(ids->size()) + " seeds";
            EXPECT_EQ(first_difference(got, want_some), "") << what;
            // Lines come at every 1000th seed. With 1501 seeds that is seed 0 and seed 1000, and
            // 100 * 1000 / 1501 = 66.62225..., which prints as 66.6223 at six significant digits.
            // Changing the number of draws changes this text.
            EXPECT_EQ(capture.text(), ids->empty() ? "" : "0%\n66.6223%\n") << what;
        }
    }
    const patch_input input = prepare_patch_input(mesh);
    // Seeds are 0-based, so -1 and raw.n are the nearest values outside the valid range on either
    // side.
    for (const std::int32_t bad : {-1, raw.n}) {
        // The valid seed comes first on purpose: a flood that checked seeds as it reached them
        // would write entry 0 before refusing the second one.
        std::vector<std::int32_t> ids = {0, bad};
        std::vector<double> got(2, -1.0);
        EXPECT_THROW(compute_patch_areas(input, raw.areas.data(), 0.9, 2.5, got.data(), {}, nullptr, {},
                                         seed_set{ids.data(), ids.size()}),
                     std::invalid_argument)
            << bad;
        // Both entries still hold their fill value, which shows the whole list was checked before
        // the first sum was written.
        EXPECT_EQ(got, std::vector<double>(2, -1.0));
    }
}

// A scanned mesh, as read, subdivided (numbered as subdivision leaves it)
// and shuffled: the same bits as the plain flood whichever numbering the
// flood uses inside.
TEST(PatchAreasTest, ScannedMeshesEqualReference) {
    const raw_mesh bunny = testing::read_off(FLOODSUM_SOURCE_DIR "/matlab/examples/bunny.off");
    const raw_mesh subdivided = testing::subdivide_midpoints(bunny, 1);
    const raw_mesh meshes[] = {bunny, subdivided, testing::renumber_randomly(subdivided, 3)};
    struct gate {
        double dot_thresh, max_dist;
    };
    // For unit normals, 0.866 admits angles up to about 30 degrees and 0.5 up to 60. The last pair
    // opens the normal gate, so distance alone limits the patch.
    const gate gates[] = {{0.866, 0.8}, {0.5, 2.0}, {-2.0, 0.4}};
    struct pool_setting {
        unsigned threads;
        bool one_pool;
    };
    for (const raw_mesh& raw : meshes) {
        for (const gate& g : gates) {
            std::ostringstream want_progress;
            const std::vector<double> want =
                testing::reference_patch_areas(raw, g.dot_thresh, g.max_dist, want_progress);
            for (const vertex_numbering numbering : {vertex_numbering::callers, vertex_numbering::spatial}) {
                for (const pool_setting& t : {pool_setting{1, false}, pool_setting{6, false},
                                              pool_setting{6, true}}) {
                    const run_result got =
                        run(raw, g.dot_thresh, g.max_dist, t.threads, 0, numbering, t.one_pool);
                    ASSERT_EQ(first_difference(got.sums, want), "")
                        << raw.n << " vertices, gates " << g.dot_thresh << " " << g.max_dist
                        << ", threads " << t.threads << ", one pool " << t.one_pool << ", spatial "
                        << (numbering == vertex_numbering::spatial);
                    ASSERT_EQ(got.progress, want_progress.str());
                }
            }
        }
    }
}

// Larger meshes, where the automatic choice of workers and chunks applies,
// with more vertices than a window of visited stamps spans (renumbered, the
// flood marks by layer, inside the window and beyond it).
TEST(PatchAreasTest, ThreadCountsAgreeOnLargerMeshes) {
    testing::grid_options o;
    o.rows = 150;
    o.cols = 120;
    o.components = 2;
    o.isolated = 5;
    o.degenerate_triangles = 0.05;
    o.special_values = 0.01;
    const raw_mesh raw = testing::make_grid_mesh(o, 99);
    // One thread in the caller's numbering is the yardstick for the runs below. It is itself
    // compared with the reference at the end of the test, so agreement with it carries over to the
    // other runs.
    const run_result one = run(raw, 0.95, 2.5, 1, 0, vertex_numbering::callers);
    // The first round repeats the yardstick's own setting, which also checks that two identical
    // calls give identical bits.
    for (const unsigned threads : {1u, 2u, 3u, 8u, 64u}) {
        for (const vertex_numbering numbering : {vertex_numbering::callers, vertex_numbering::spatial}) {
            const run_result many = run(raw, 0.95, 2.5, threads, 0, numbering);
            EXPECT_EQ(first_difference(many.sums, one.sums), "") << threads << " threads";
            EXPECT_EQ(many.progress, one.progress) << threads << " threads";
        }
    }
    // More workers than get visited stamps (each takes chunks of 64 seeds).
    const run_result wide = run(raw, 0.95, 2.5, 30, 64, vertex_numbering::callers);
    EXPECT_EQ(first_difference(wide.sums, one.sums), "") << "30 threads";
    std::ostringstream ignored;
    EXPECT_EQ(first_difference(one.sums, testing::reference_patch_areas(raw, 0.95, 2.5, ignored)),
              "");
}

// Thresholds set exactly at, and one step below, the gate values of real
// pairs of neighbours on a rough grid: a flood that sums the squares or the
// products in any other order, fuses them, or tests d^2 >= r^2, lands one
// ulp off for some of these pairs and admits or rejects a neighbour the
// reference does not. Ours in each numbering, on one thread and on three
// with small chunks, and the tuned baseline that the benchmarks measure.
TEST(PatchAreasTest, GatesRoundInTheirOwnOrder) {
    const testing::gate_edges edges = testing::rough_grid_gate_edges();
    const raw_mesh& raw = edges.mesh;
    struct gates {
        double dot_thresh, max_dist;
    };
    std::vector<gates> cases;
    // Each case isolates one gate. Here an infinite max_dist opens the distance gate, so only the
    // dot product decides; in the next line -2 opens the normal gate, so only the distance does.
    for (const double dot_thresh : edges.dot_threshes) cases.push_back({dot_thresh, inf});
    for (const double max_dist : edges.max_dists) cases.push_back({-2.0, max_dist});
    // Without this, a helper that returned few or no edge values would let the test pass having
    // checked almost nothing.
    ASSERT_GT(edges.max_dists.size(), 20u);
    // Prepared once and reused, since the rings depend on the mesh and not on the gates.
    const bench::tuned_rings rings = bench::tuned_prepare(raw);
    using flood = std::function<std::vector<double>(const gates&)>;
    // Builds a flood with fixed settings. The settings are captured by value because they are
    // parameters that end when this lambda returns; raw is captured by reference and lives in
    // edges until the test ends.
    auto ours = [&raw](unsigned threads, std::int32_t chunk, vertex_numbering numbering) -> flood {
        return [&raw, threads, chunk, numbering](const gates& g) {
            return run(raw, g.dot_thresh, g.max_dist, threads, chunk, numbering).sums;
        };
    };
    const std::pair<const char*, flood> ways[] = {
        {"ours, the caller's numbering", ours(1, 0, vertex_numbering::callers)},
        {"ours, spatial numbering", ours(1, 0, vertex_numbering::spatial)},
        {"ours, the caller's numbering, 3 threads", ours(3, 5, vertex_numbering::callers)},
        {"ours, spatial numbering, 3 threads", ours(3, 5, vertex_numbering::spatial)},
        {"tuned baseline", [&](const gates& g) { return bench::tuned_flood(raw, rings, g.dot_thresh, g.max_dist); }},
    };
    std::ostringstream ignored;
    for (const gates& g : cases) {
        const std::vector<double> want = testing::reference_patch_areas(raw, g.dot_thresh, g.max_dist, ignored);
        for (const auto& [name, sums] : ways)
            EXPECT_EQ(first_difference(sums(g), want), "")
                << name << ", dot_thresh " << g.dot_thresh << ", max_dist " << g.max_dist;
    }
}

// A strip of five vertices, triangles (0,1,2) and (2,3,4), all on the x axis
// at 0, 1, 2, 3, 4 with normals +z and areas 1, 2, 4, 8, 16 unless a case
// changes them; the expected sums are written out by hand.
TEST(PatchAreasTest, GateEdges) {
    // One row of the table: the two gates, the expected sum for each of the five vertices, and an
    // optional edit of the standard strip. A null change leaves the strip as it is.
    struct gate_case {
        const char* name;
        double dot_thresh, max_dist;
        std::vector<double> sums;
        void (*change)(raw_mesh&);
    };
    // Areas are distinct powers of two, so a sum shows which vertices were reached: 14 = 2 + 4 + 8
    // is vertices 1, 2 and 3. With max_dist 1, seed 0 admits vertex 1 but not vertex 2 at distance
    // 2, giving 3. With vertex 2 at a NaN position, each distance to it is NaN and passes, so seed
    // 0 gets 1 + 2 + 4 = 7, still stopping at vertex 3, while seed 2 itself reaches all and gets
    // 31.
    const gate_case cases[] = {
        {"all open", -2.0, 10.0, {31, 31, 31, 31, 31}, nullptr},
        {"seed always counts", 1.0, 10.0, {1, 2, 4, 8, 16}, nullptr},
        {"d^2 equal to r^2 passes", -2.0, 1.0, {3, 7, 14, 28, 24}, nullptr},
        {"negative max_dist acts as its size", -2.0, -1.0, {3, 7, 14, 28, 24}, nullptr},
        {"far vertex blocks the vertices behind it", -2.0, 1.5, {3, 7, 14, 28, 24}, nullptr},
        {"max_dist NaN opens the distance gate", -2.0, nan, {31, 31, 31, 31, 31}, nullptr},
        {"max_dist infinite opens the distance gate", -2.0, inf, {31, 31, 31, 31, 31}, nullptr},
        {"max_dist 0 admits only coincident vertices", -2.0, 0.0, {1, 2, 4, 8, 16}, nullptr},
        {"dot_thresh NaN rejects all", nan, 10.0, {1, 2, 4, 8, 16}, nullptr},
        {"dot equal to dot_thresh fails", 0.25, 10.0, {1, 2, 4, 8, 16},
         [](raw_mesh& r) {
             // Two normals of length 0.5 have a dot product of 0.25, exact in binary, so it equals
             // the threshold and fails the strict test. The seed's dot with itself fails as well,
             // yet its own area still counts.
             for (std::size_t v = 0; v < 5; ++v) r.normals[3 * v + 2] = 0.5;
         }},
        {"NaN position passes the distance gate", -2.0, 1.0, {7, 7, 31, 28, 28},
         [](raw_mesh& r) { r.vertices[3 * 2] = nan; }},
        {"NaN normal fails the normal gate", 0.0, 10.0, {3, 3, 4, 24, 24},
         [](raw_mesh& r) { r.normals[3 * 2 + 1] = nan; }},
        {"gates compare with the seed, not the path", 0.5, 10.0, {15, 15, 15, 31, 24},
         [](raw_mesh& r) {  // vertex 3 tilted 45 degrees, vertex 4 90 degrees
             // Vertex 3 has a dot of about 0.707 with both its sides, while vertices 0 to 2 have 0
             // with vertex 4. Seed 0 therefore reaches 3 but not 4, giving 15, although 3 and 4
             // would admit each other; seed 3 reaches all, giving 31. Comparing along the path
             // would give 31 for seed 0 too.
             r.normals[3 * 3 + 0] = std::sqrt(0.5);
             r.normals[3 * 3 + 2] = std::sqrt(0.5);
             r.normals[3 * 4 + 0] = 1.0;
             r.normals[3 * 4 + 2] = 0.0;
         }},
    };
    for (const gate_case& c : cases) {
        // Built afresh for each case, so an edit made by one case does not reach the next.
        raw_mesh r;
        r.n = 5;
        r.m = 2;
        r.vertices = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
        // Corners are 1-based here: these are vertices 0, 1, 2 and 2, 3, 4. Vertex 2 is the sole
        // link between the halves, so blocking it cuts the strip in two.
        r.triangles = {1, 2, 3, 3, 4, 5};
        r.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        r.areas = {1, 2, 4, 8, 16};
        if (c.change) c.change(r);
        // Exact comparison is right here, as the sums are small whole numbers that doubles hold
        // without rounding.
        EXPECT_EQ(run(r, c.dot_thresh, c.max_dist).sums, c.sums) << c.name;
    }
}

// All four vertices coincide, their normals are equal and both gates are open, so only the lack of
// triangles keeps each sum to its own area. An area of -0.0 must come out as +0.0, as it does when
// added to a total that starts at +0.0.
TEST(PatchAreasTest, NoTrianglesGivesOwnAreaWithPositiveZero) {
    raw_mesh r;
    r.n = 4;
    r.vertices.assign(12, 0.0);
    r.normals.assign(12, 1.0);
    r.areas = {-0.0, 2.5, -3.0, nan};
    const std::vector<double> sums = run(r, -2.0, inf).sums;
    // Compared by bits because == treats -0.0 and +0.0 as equal and would miss a wrong sign.
    EXPECT_EQ(bits(sums[0]), bits(0.0));
    EXPECT_EQ(sums[1], 2.5);
    EXPECT_EQ(sums[2], -3.0);
    // NaN does not equal itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(sums[3]));
}

// Corners reach preparation through the same reader in every element type:
// a bad one fails there, before any flood, with the subscript error.
TEST(PatchAreasTest, BadCornerFailsPreparation) {
    const std::vector<double> vertices(12, 0.0), normals(12, 0.0);
    // With four vertices the valid corners are 1 to 4: 0 lies just below, 5 just above, and NaN
    // and -infinity have no integer value at all.
    for (const double bad : {0.0, 5.0, nan, -inf}) {
        const std::vector<double> triangles = {1.0, bad, 3.0};
        // A catch block is used in place of EXPECT_THROW so that the message can be checked too;
        // the ADD_FAILURE line is reached only if preparation accepted the corner.
        try {
            prepare_patch_input(mesh_arrays{vertices.data(), 4, triangles.data(), 1, normals.data()});
            ADD_FAILURE() << "corner " << bad << " accepted";
        } catch (const floodsum::bad_corner_error& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript") << bad;
        }
    }
    // The same 0 corner in an integer type, where it must be refused just as the double was.
    const std::vector<std::uint8_t> small = {1, 0, 3};
    EXPECT_THROW(prepare_patch_input(mesh_arrays{vertices.data(), 4, small.data(), 1, normals.data()}),
                 floodsum::bad_corner_error);
}

// The flood reads each column as given, in the flood's numbering: the
// caller's own doubles in place where it keeps their numbering and gates
// each neighbour as met, else records of its own.
TEST(PatchAreasTest, PreparationReadsColumnsInPlaceOrGathersThem) {
    // Each y value (2, 5, 8, 11) is unique, so a vertex read from the wrong place after
    // renumbering shows up.
    const std::vector<double> vertices = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Small whole numbers convert to float exactly, so the same expected values serve for the
    // single-precision case.
    const std::vector<float> single_vertices(vertices.begin(), vertices.end());
    // Lengths other than 1 are deliberate: they would change if preparation normalised them.
    const std::vector<double> normals = {0.5, 0, 0, 0, 2, 0, 0, 0, -1, 3, 3, 3};
    const std::vector<double> triangles = {1, 2, 3, 3, 2, 4};
    struct preparation {
        real_array positions;
        vertex_numbering numbering;
        bool in_place;
    };
    // Only double columns kept in the caller's numbering can be read in place. Renumbering needs
    // the vertices in another order, and float positions need widening, so each of those alone
    // forces records.
    const preparation cases[] = {
        {vertices.data(), vertex_numbering::callers, true},
        {vertices.data(), vertex_numbering::spatial, false},
        {single_vertices.data(), vertex_numbering::callers, false},
    };
    for (const preparation& c : cases) {
        const patch_input input = prepare_patch_input(
            mesh_arrays{c.positions, 4, triangles.data(), 2, normals.data()}, {}, numbered(c.numbering));
        const std::string what = "numbering " + std::to_string(static_cast<int>(c.numbering)) +
                                 (c.in_place ? ", in place" : "");
        ASSERT_EQ(input.vertex_count, 4u) << what;
        EXPECT_EQ(input.reads, c.in_place ? vertex_reads::columns : vertex_reads::records) << what;
        EXPECT_EQ(input.walk, c.numbering == vertex_numbering::spatial ? walk_kind::by_layer : walk_kind::as_met)
            << what;
        if (c.in_place) {
            // This compares addresses, not values, to show that nothing was copied. It also means
            // the caller's arrays must stay alive and unchanged for as long as the input is used.
            EXPECT_EQ(input.columns.positions, vertices.data()) << what;
            EXPECT_EQ(input.columns.normals, normals.data()) << what;
        }
        for (std::int32_t i = 0; i < 4; ++i) {
            // old_of_new maps the flood's number to the caller's, and is empty when the two are
            // the same. Going through it finds the caller's entry that vertex i must equal.
            const std::size_t old = input.old_of_new.empty() ? static_cast<std::size_t>(i)
                                                             : static_cast<std::size_t>(input.old_of_new[i]);
            EXPECT_EQ(vertex_of(input, i).position.y, vertices[3 * old + 1]) << what;
            EXPECT_EQ(vertex_of(input, i).normal.x, normals[3 * old]) << what;  // not normalised
        }
        EXPECT_EQ(input.old_of_new.empty(), c.numbering == vertex_numbering::callers) << what;
    }
    // No triangles.
    const patch_input none = prepare_patch_input(mesh_arrays{vertices.data(), 4, static_cast<const double*>(nullptr), 0,
                                                 normals.data()});
    EXPECT_TRUE(none.rings.neighbours.empty());
    // A mesh without triangles still has a ring for each vertex, each one empty, so a lookup by
    // vertex stays in range.
    EXPECT_EQ(none.rings.vertex_count(), 4u);
}

// Single-precision arrays give exactly the sums of their double copies.
TEST(PatchAreasTest, FloatArraysEqualTheirDoubleCopies) {
    testing::grid_options o;
    o.rows = 30;
    o.cols = 40;
    o.special_values = 0.02;
    raw_mesh raw = testing::make_grid_mesh(o, 11);
    std::vector<float> vertices(raw.vertices.begin(), raw.vertices.end());
    std::vector<float> normals(raw.normals.begin(), raw.normals.end());
    std::vector<float> areas(raw.areas.begin(), raw.areas.end());
    // Rounding to float loses bits, so the doubles are replaced by the widened floats before the
    // reference runs. Widening is exact, which gives both floods identical numbers; without this
    // step they would differ from the start.
    raw.vertices.assign(vertices.begin(), vertices.end());
    raw.normals.assign(normals.begin(), normals.end());
    raw.areas.assign(areas.begin(), areas.end());
    std::ostringstream ignored;
    const std::vector<double> want = testing::reference_patch_areas(raw, 0.9, 2.5, ignored);
    for (const vertex_numbering numbering : {vertex_numbering::callers, vertex_numbering::spatial}) {
        const patch_input input = prepare_patch_input(
            mesh_arrays{vertices.data(), raw.n, raw.triangles.data(), raw.m, normals.data()}, {4},
            numbered(numbering));
        std::vector<double> sums(static_cast<std::size_t>(raw.n));
        // The flood call gets no tuning here, so the numbering chosen at preparation has to travel
        // inside the input. The areas are passed as floats too, and a null writer turns progress
        // off.
        compute_patch_areas(input, areas.data(), 0.9, 2.5, sums.data(), {4}, nullptr);
        EXPECT_EQ(first_difference(sums, want), "");
    }
}

// A stop check that says stop ends preparation or the flood with
// stopped_error once it is polled; one that never does changes nothing.
TEST(PatchAreasTest, StopCheckEndsTheCall) {
    testing::grid_options o;
    o.rows = 300;
    o.cols = 300;
    const raw_mesh raw = testing::make_grid_mesh(o, 5);
    for (const unsigned threads : {1u, 4u}) {
        int polls = 0;
        // Counts its calls and asks to stop at the very first one, since ++polls gives 1.
        run_options stopping{threads, [&polls] { return ++polls > 0; }};
        bool stopped = false;
        try {
            // Large patches: the flood would take minutes.
            const patch_input input = prepare_patch_input(testing::arrays_of(raw), {threads});
            // Preparation above ran without the stop check, so a stopped_error caught below can
            // come only from the flood.
            std::vector<double> sums(static_cast<std::size_t>(raw.n));
            compute_patch_areas(input, raw.areas.data(), -2.0, inf, sums.data(), stopping, nullptr);
        } catch (const stopped_error&) {
            stopped = true;
        }
        EXPECT_TRUE(stopped) << threads << " threads";
        // Shows that the exception followed a real call of the check.
        EXPECT_GT(polls, 0);

        // The same options now go to preparation, which must poll the check itself instead of
        // leaving that to the flood.
        stopping.stop_requested = [] { return true; };
        EXPECT_THROW(prepare_patch_input(testing::arrays_of(raw), stopping),
                     stopped_error);
    }
}

TEST(PatchAreasTest, ProgressLines) {
    struct progress_case {
        std::int32_t n;
        unsigned threads;
        const char* text;
    };
    // A line is printed for seeds 0, 1000, 2000 and so on below n, showing 100 * seed / n at six
    // significant digits. So 1000 vertices give just 0%, as seed 1000 does not exist, while 1001
    // add 100 * 1000 / 1001 = 99.9001%. With no vertices there is no line. The cases with 4 and 16
    // threads expect the same lines in rising order, whichever worker finishes first.
    const progress_case cases[] = {
        {0, 1, ""},
        {1, 1, "0%\n"},
        {999, 1, "0%\n"},
        {1000, 1, "0%\n"},
        {1001, 1, "0%\n99.9001%\n"},
        {2500, 1, "0%\n40%\n80%\n"},
        {3000, 1, "0%\n33.3333%\n66.6667%\n"},
        {3000, 4, "0%\n33.3333%\n66.6667%\n"},
        {7000, 16, "0%\n14.2857%\n28.5714%\n42.8571%\n57.1429%\n71.4286%\n85.7143%\n"},
    };
    for (const progress_case& c : cases) {
        // No triangles are set, so each flood is just its seed and the vertex count alone decides
        // the text.
        raw_mesh r;
        r.n = c.n;
        r.vertices.assign(3 * static_cast<std::size_t>(c.n), 0.0);
        r.normals.assign(3 * static_cast<std::size_t>(c.n), 0.0);
        r.areas.assign(static_cast<std::size_t>(c.n), 1.0);
        EXPECT_EQ(run(r, 0.0, 1.0, c.threads).progress, c.text) << c.n << " vertices";
    }
}

}  // namespace
}  // namespace floodsum
