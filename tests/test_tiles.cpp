// Tiles against the whole call: on generated meshes, the sums that the
// tiles of a plan give their seeds, stitched, must have exactly the bits of
// one call on the whole mesh, for every gate setting, tile count and thread
// count, including positions whose squares underflow or overflow and
// positions that are not finite; arrays of every class the caller may hold
// must give the plan of their double copies; and a stop check ends a plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "patch/patch_areas.hpp"
#include "tests/support/changing_corners.hpp"
#include "tests/support/raw_mesh.hpp"
#include "tests/support/same_bits.hpp"
#include "tests/support/tiled_call.hpp"
#include "tile/tiles.hpp"
#include "util/bit_set.hpp"
#include "util/errors.hpp"
#include "util/processor.hpp"

namespace floodsum {
namespace {

using testing::bits;
using testing::first_difference;
using testing::raw_mesh;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

std::vector<double> whole_call(const raw_mesh& raw, double dot_thresh, double max_dist) {
    const patch_input input = prepare_patch_input(testing::arrays_of(raw));
    std::vector<double> out(static_cast<std::size_t>(raw.n), -1.0);
    compute_patch_areas(input, raw.areas.data(), dot_thresh, max_dist, out.data(), {}, nullptr);
    return out;
}

tile_plan plan_of(const raw_mesh& raw, double dot_thresh, double max_dist, std::int32_t wanted,
                  unsigned threads) {
    return plan_tiles(testing::arrays_of(raw), dot_thresh, max_dist, wanted, {threads});
}

// The stitched sums of calls on the plan's tiles, each flooding the tile's
// seeds (tests/support).
std::vector<double> tiled_call(const raw_mesh& raw, const tile_plan& plan, double dot_thresh,
                               double max_dist, std::string& problem) {
    return testing::tiled_sums(
        raw, plan,
        [&](const raw_mesh& part, const std::vector<std::int32_t>& seeds) {
            const patch_input input = prepare_patch_input(testing::arrays_of(part));
            std::vector<double> out(seeds.size(), -1.0);
            compute_patch_areas(input, part.areas.data(), dot_thresh, max_dist, out.data(), {}, nullptr, {},
                                seed_set(seeds.data(), seeds.size()));
            return out;
        },
        problem);
}

struct tiling_stats {
    std::size_t plans = 0;
    std::size_t whole = 0;
    std::size_t cut = 0;  // plans of more than one tile with seeds
    std::size_t tile_vertices = 0;
    std::size_t vertices = 0;
};

// Compares the tiled sums with the whole call's for every gate pair and tile
// count; returns false after reporting the first mismatch.
bool agrees(const raw_mesh& raw, const std::string& name, const std::vector<double>& max_dists,
            const std::vector<double>& dot_threshes, const std::vector<std::int32_t>& wanted,
            tiling_stats& stats) {
    for (const double max_dist : max_dists) {
        for (const double dot_thresh : dot_threshes) {
            const std::vector<double> want = whole_call(raw, dot_thresh, max_dist);
            for (const std::int32_t tiles : wanted) {
                const unsigned threads = tiles % 2 == 0 ? 3 : 1;
                const tile_plan plan = plan_of(raw, dot_thresh, max_dist, tiles, threads);
                std::string problem;
                const std::vector<double> got = tiled_call(raw, plan, dot_thresh, max_dist, problem);
                if (problem.empty()) problem = first_difference(got, want);
                ++stats.plans;
                stats.whole += plan.whole ? 1 : 0;
                const auto seeded = std::count_if(plan.tiles.begin(), plan.tiles.end(),
                                                  [](const tile& t) { return !t.seeds.empty(); });
                stats.cut += !plan.whole && seeded > 1 ? 1 : 0;
                for (const tile& t : plan.tiles) stats.tile_vertices += t.vertex_ids.size();
                stats.vertices += plan.whole ? 0 : static_cast<std::size_t>(raw.n);
                if (!problem.empty()) {
                    ADD_FAILURE() << name << ", max_dist " << max_dist << ", dot_thresh "
                                  << dot_thresh << ", " << tiles << " tiles: " << problem;
                    return false;
                }
            }
        }
    }
    return true;
}

raw_mesh scaled(raw_mesh raw, double factor) {
    for (double& x : raw.vertices) x *= factor;
    return raw;
}

// Generated grids, shuffled, several parts, isolated vertices, repeated and
// degenerate triangles, and in some NaN positions and normals.
TEST(TilesTest, GeneratedMeshesEqualTheWholeCall) {
    const std::vector<double> max_dists = {0.0, 1e-300, 0.7, -1.5, 3.0, 40.0, 1e6, inf, nan};
    const std::vector<double> dot_threshes = {-2.0, 0.9, nan};
    const std::vector<std::int32_t> wanted = {1, 2, 3, 7, 16};
    tiling_stats stats;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        testing::grid_options o;
        o.rows = 6 + 5 * static_cast<std::int32_t>(seed);
        o.cols = 30 - 3 * static_cast<std::int32_t>(seed);
        o.components = 1 + static_cast<std::int32_t>(seed % 3);
        o.isolated = static_cast<std::int32_t>(seed % 4);
        o.duplicate_triangles = 0.05;
        o.degenerate_triangles = 0.05;
        o.special_values = seed % 3 == 0 ? 0.03 : 0.0;
        o.shuffle = seed != 1;
        const raw_mesh raw = testing::make_grid_mesh(o, seed);
        if (!agrees(raw, "grid " + std::to_string(seed), max_dists, dot_threshes, wanted, stats))
            return;
    }
    // Many plans must really be cut, and into tiles far smaller than the mesh.
    EXPECT_GT(3 * stats.cut, stats.plans);
    EXPECT_LT(stats.tile_vertices, 3 * stats.vertices);
}

// Positions so small that squared differences underflow to zero or to
// subnormals (the gate then admits vertices much farther than max_dist), and
// so large that max_dist^2 is near the largest double or overflows.
TEST(TilesTest, UnderflowAndOverflowOfTheSquares) {
    testing::grid_options o;
    o.rows = 14;
    o.cols = 17;
    o.components = 2;
    const raw_mesh base = testing::make_grid_mesh(o, 11);
    // `cut`: whether some plans are cut; where none is, every plan is whole
    // (all squares 0, or r^2 infinite).
    struct scale_case {
        double factor;
        std::vector<double> max_dists;
        bool cut;
    };
    const scale_case cases[] = {
        {1e-160, {0.0, 1e-160, 2e-160, 1e-161, 1e-170}, true},  // squares near the smallest subnormal
        {1e-170, {0.0, 1e-170, 3e-170}, false},                 // squares of neighbours underflow to zero
        {1e150, {1.5e150, 3e150, 1.2e154, 1.3407807929942596e154, 1.35e154}, true},  // r^2 near or past the largest double
        {1e307, {1e307, 2e307, 1.5e308}, false},                // differences overflow
    };
    for (const scale_case& c : cases) {
        const raw_mesh raw = scaled(base, c.factor);
        std::ostringstream name;
        name << "grid scaled by " << c.factor;
        tiling_stats stats;
        if (!agrees(raw, name.str(), c.max_dists, {-2.0, 0.9}, {2, 5, 12}, stats)) return;
        if (c.cut)
            EXPECT_GT(stats.cut, 0u) << name.str();
        else
            EXPECT_EQ(stats.whole, stats.plans) << name.str();
    }
}

// Stars: a centre joined to the first of twelve points on a circle of radius
// 5 around it, the points joined one to the next around the circle. Every
// point lies at exactly max_dist = 5 from the centre (whole numbers, so
// d^2 == r^2 == 25 exactly), and the centre's patch reaches all twelve only
// through each other: a tile holding the centre alone must carry every one
// of them with its triangles. Tiles of about one seed each make the seeds'
// box the centre itself. Scaled by powers of two the squares stay exact,
// down among the subnormals.
TEST(TilesTest, PointsExactlyAtMaxDist) {
    const double circle[12][2] = {{5, 0},  {4, 3},   {3, 4},   {0, 5},  {-3, 4}, {-4, 3},
                                  {-5, 0}, {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
    raw_mesh base;
    for (int star = 0; star < 4; ++star) {
        const double centre_x = 100.0 * star;
        const double first = base.n + 1.0;  // one-based number of the centre
        base.vertices.insert(base.vertices.end(), {centre_x, 0.0, 0.0});
        for (const auto& p : circle) base.vertices.insert(base.vertices.end(), {centre_x + p[0], p[1], 0.0});
        base.n += 13;
        base.triangles.insert(base.triangles.end(), {first, first + 1, first + 1});
        for (int k = 1; k < 12; ++k)
            base.triangles.insert(base.triangles.end(), {first + k, first + k + 1, first + k + 1});
        base.m += 12;
    }
    base.normals.assign(3 * static_cast<std::size_t>(base.n), 0.0);
    for (std::int32_t v = 0; v < base.n; ++v) {
        base.normals[3 * static_cast<std::size_t>(v) + 2] = 1.0;
        base.areas.push_back(1.0 + v);
    }
    for (const double factor : {1.0, 0x1p-536, 0x1p500}) {
        const raw_mesh raw = scaled(base, factor);
        std::ostringstream name;
        name << "stars scaled by " << factor;
        tiling_stats stats;
        if (!agrees(raw, name.str(), {5 * factor}, {-2.0}, {raw.n, raw.n / 2, 8}, stats)) return;
        EXPECT_EQ(stats.cut, stats.plans) << name.str();
    }
}

// The flood's squared distance from c to w, as it computes it.
double flood_distance2(const double c[3], const double w[3]) {
    const double dx = c[0] - w[0], dy = c[1] - w[1], dz = c[2] - w[2];
    return (dx * dx + dy * dy) + dz * dz;
}

// Vertices on the rounding edge of the distance gate: around centres at
// awkward coordinates, rim vertices whose x is the last double at which the
// flood's d^2 still comes out <= max_dist^2, or the first at which it does
// not. Each rim vertex leads on (through a triangle of its own, not the
// centre's) to an inner vertex that passes easily, so a tile that left out
// a passing rim vertex's triangles, by one rounding too strict, would lose
// the inner vertex from the centre's sum. Tiles of one seed each make the
// box the centre itself, and the halo test as sharp as the flood's; fewer
// tiles put several centres, 0.05 apart, in one box.
TEST(TilesTest, VerticesOnTheRoundingEdgeOfTheGate) {
    const double r = 0.3;
    const double r2 = r * r;
    raw_mesh raw;
    auto add_vertex = [&raw](const double p[3]) {
        raw.vertices.insert(raw.vertices.end(), {p[0], p[1], p[2]});
        raw.normals.insert(raw.normals.end(), {0.0, 0.0, 1.0});
        raw.areas.push_back(1.0 + 0.125 * raw.n);
        return static_cast<double>(++raw.n);  // one-based
    };
    auto add_triangle = [&raw](double a, double b, double c) {
        raw.triangles.insert(raw.triangles.end(), {a, b, c});
        ++raw.m;
    };
    std::size_t passing = 0, failing = 0;
    testing::random_source pick(17);
    for (int k = 0; k < 6; ++k) {
        const double centre[3] = {0.1 + 0.05 * k + pick.uniform(0.0, 1e-3), 0.3 + pick.uniform(0.0, 1e-3),
                                  0.7 - 0.01 * k};
        const double c = add_vertex(centre);
        for (int j = 0; j < 12; ++j) {
            const double angle = 6.283185307179586 * (j + pick.uniform()) / 12.0;
            const double lift = pick.uniform(-0.3, 0.3);  // an angle out of the plane
            double w[3] = {centre[0] + r * std::cos(angle) * std::cos(lift),
                           centre[1] + r * std::sin(angle) * std::cos(lift),
                           centre[2] + r * std::sin(lift)};
            // Outward along x while the gate passes, inward while it fails:
            // w[0] ends at the last passing double.
            const double out = std::cos(angle) >= 0 ? inf : -inf;
            while (!(flood_distance2(centre, w) > r2)) w[0] = std::nextafter(w[0], out);
            while (flood_distance2(centre, w) > r2) w[0] = std::nextafter(w[0], -out);
            if (j % 2 == 1) w[0] = std::nextafter(w[0], out);  // the first failing one
            (flood_distance2(centre, w) > r2 ? failing : passing) += 1;
            const double rim = add_vertex(w);
            const double inner_point[3] = {centre[0] + 0.01 * std::cos(angle),
                                           centre[1] + 0.01 * std::sin(angle), centre[2]};
            const double inner = add_vertex(inner_point);
            add_triangle(c, rim, rim);
            add_triangle(rim, inner, inner);
        }
    }
    ASSERT_EQ(passing, 36u);
    ASSERT_EQ(failing, 36u);
    tiling_stats stats;
    agrees(raw, "rim vertices on the gate's rounding edge", {r}, {-2.0}, {raw.n, 12, 3}, stats);
    EXPECT_EQ(stats.cut, stats.plans);
}

// Infinite and NaN coordinates: a NaN coordinate passes the distance gate for
// every seed, an infinite one fails it for every finite seed but passes
// against a seed infinite in the same coordinate (Inf - Inf is NaN).
TEST(TilesTest, NonFinitePositions) {
    testing::grid_options o;
    o.rows = 12;
    o.cols = 15;
    o.components = 2;
    o.isolated = 2;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        raw_mesh raw = testing::make_grid_mesh(o, seed);
        testing::random_source pick(seed);
        const double specials[] = {nan, inf, -inf};
        for (int k = 0; k < 12; ++k) {
            const std::size_t v = pick.below(static_cast<std::uint64_t>(raw.n));
            raw.vertices[3 * v + pick.below(3)] = specials[pick.below(3)];
        }
        tiling_stats stats;
        if (!agrees(raw, "grid " + std::to_string(seed) + " with non-finite positions",
                    {0.0, 1.5, 3.0}, {-2.0, 0.5, 0.95}, {2, 4, 9}, stats))
            return;
        EXPECT_EQ(stats.cut, stats.plans) << "grid " << seed;
    }
    // No finite position at all: every seed belongs to the one tile of the
    // non-finite seeds, which then holds the whole mesh.
    raw_mesh raw = testing::make_grid_mesh(o, 5);
    for (std::size_t k = 0; k < raw.vertices.size(); k += 3)
        raw.vertices[k + (k / 3) % 3] = (k / 3) % 5 == 0 ? -inf : nan;
    tiling_stats stats;
    agrees(raw, "grid without a finite position", {1.5}, {-2.0, 0.5}, {2, 4}, stats);
    EXPECT_EQ(stats.whole, stats.plans);
}

// A chain of NaN positions leads out of a tile's box: the flood of a seed
// walks along it, since every NaN vertex passes the distance gate, so the
// tile must follow the chain to its end however far that lies. The normals
// turn at the far end, so that the patches of the NaN seeds themselves stop
// there and their tile is not the whole mesh.
TEST(TilesTest, ChainOfNaNPositionsIsFollowed) {
    // A strip of triangles along x: vertices 2i at (i, 0, 0), 2i + 1 at (i, 1, 0).
    raw_mesh raw;
    const std::int32_t pairs = 50;
    raw.n = 2 * pairs;
    for (std::int32_t i = 0; i < pairs; ++i) {
        for (const double y : {0.0, 1.0}) {
            raw.vertices.insert(raw.vertices.end(), {static_cast<double>(i), y, 0.0});
            if (i < 40)
                raw.normals.insert(raw.normals.end(), {0.0, 0.0, 1.0});
            else
                raw.normals.insert(raw.normals.end(), {1.0, 0.0, 0.0});
            raw.areas.push_back(1.0 + i);
        }
    }
    for (std::int32_t i = 0; i + 1 < pairs; ++i) {
        const double a = 2 * i + 1, b = a + 1, c = a + 2, d = a + 3;
        raw.triangles.insert(raw.triangles.end(), {a, c, b, b, c, d});
        raw.m += 2;
    }
    for (std::int32_t i = 5; i < 30; ++i) raw.vertices[3 * static_cast<std::size_t>(2 * i) + 1] = nan;
    tiling_stats stats;
    agrees(raw, "strip with a NaN chain", {1.5, 0.0}, {0.5}, {2, 4, 8}, stats);
    EXPECT_EQ(stats.cut, stats.plans);
}

bool same_plans(const tile_plan& got, const tile_plan& want) {
    if (got.whole != want.whole || got.tiles.size() != want.tiles.size()) return false;
    for (std::size_t k = 0; k < got.tiles.size(); ++k) {
        const tile& a = got.tiles[k];
        const tile& b = want.tiles[k];
        if (a.vertex_ids != b.vertex_ids || a.seeds != b.seeds || a.triangles != b.triangles) return false;
    }
    return true;
}

// Tiles of nearly equal seed counts, each with a halo of a few rings.
TEST(TilesTest, TileCountAndHaloSize) {
    testing::grid_options o;
    o.rows = 60;
    o.cols = 60;
    o.jitter = 0.2;
    const raw_mesh raw = testing::make_grid_mesh(o, 3);
    const tile_plan plan = plan_of(raw, 0.5, 1.5, 8, 2);
    ASSERT_FALSE(plan.whole);
    EXPECT_EQ(plan.tiles.size(), 8u);
    std::size_t held = 0;
    for (const tile& t : plan.tiles) {
        held += t.vertex_ids.size();
        EXPECT_GT(t.seeds.size(), raw.n / 8 * 0.9);
        EXPECT_LT(t.seeds.size(), raw.n / 8 * 1.1);
    }
    // Halos of about three rings around tiles of 450 seeds.
    EXPECT_LT(held, static_cast<std::size_t>(raw.n) * 17 / 10);
}

// A mesh large enough for the plan's passes to run on a pool: the plan is
// the same on one worker and on several (shared counts, seeds sorted in
// parts, tiles built side by side, the tile of non-finite seeds among
// them), and its tiles give the whole call's bits.
TEST(TilesTest, PoolsOfAnySizeMakeTheSamePlan) {
    testing::grid_options o;
    o.rows = 150;
    o.cols = 160;
    o.components = 2;
    o.isolated = 20;
    o.duplicate_triangles = 0.02;
    o.degenerate_triangles = 0.02;
    raw_mesh raw = testing::make_grid_mesh(o, 8);
    // A few seeds with a non-finite coordinate: each floods its whole part.
    raw.vertices[3 * 100] = nan;
    raw.vertices[3 * 20000 + 1] = inf;
    raw.vertices[3 * 30000 + 2] = nan;
    const std::vector<double> want_sums = whole_call(raw, 0.5, 1.5);
    for (const std::int32_t wanted : {3, 24}) {
        const tile_plan want = plan_of(raw, 0.5, 1.5, wanted, 1);
        ASSERT_FALSE(want.whole);
        std::string problem;
        const std::vector<double> sums = tiled_call(raw, want, 0.5, 1.5, problem);
        if (problem.empty()) problem = first_difference(sums, want_sums);
        EXPECT_EQ(problem, "") << wanted << " tiles";
        for (const unsigned threads : {2u, 7u})
            EXPECT_TRUE(same_plans(plan_of(raw, 0.5, 1.5, wanted, threads), want))
                << wanted << " tiles, " << threads << " threads";
    }
}

template <class T>
std::vector<T> converted(const std::vector<double>& values, double shift = 0.0) {
    std::vector<T> out;
    out.reserve(values.size());
    for (const double v : values) out.push_back(static_cast<T>(v + shift));
    return out;
}

// Corners of every class and base, and single positions and normals, are
// read in place as the doubles they name: the plan is that of the double
// copies (whose tiles give the whole call's bits, as the tests above show),
// and the tiled sums of single arrays are those of the whole call on them.
TEST(TilesTest, ArgumentClassesGiveThePlanOfTheirDoubleCopies) {
    testing::grid_options o;
    o.rows = 10;
    o.cols = 12;  // 120 vertices: the corners fit int8
    o.special_values = 0.04;
    raw_mesh raw = testing::make_grid_mesh(o, 21);
    // Single values, and their double copies as the reference mesh.
    const std::vector<float> vertices = converted<float>(raw.vertices);
    const std::vector<float> normals = converted<float>(raw.normals);
    const std::vector<float> areas = converted<float>(raw.areas);
    raw.vertices.assign(vertices.begin(), vertices.end());
    raw.normals.assign(normals.begin(), normals.end());
    raw.areas.assign(areas.begin(), areas.end());

    const std::vector<std::int8_t> int8 = converted<std::int8_t>(raw.triangles);
    const std::vector<std::uint8_t> uint8 = converted<std::uint8_t>(raw.triangles);
    const std::vector<std::int16_t> int16 = converted<std::int16_t>(raw.triangles);
    const std::vector<std::uint16_t> uint16 = converted<std::uint16_t>(raw.triangles);
    const std::vector<std::int32_t> int32 = converted<std::int32_t>(raw.triangles);
    const std::vector<std::uint32_t> uint32 = converted<std::uint32_t>(raw.triangles);
    const std::vector<std::int64_t> int64 = converted<std::int64_t>(raw.triangles);
    const std::vector<std::uint64_t> uint64_zero_based = converted<std::uint64_t>(raw.triangles, -1.0);
    const std::vector<double> zero_based = converted<double>(raw.triangles, -1.0);
    const std::vector<double> fractions = converted<double>(raw.triangles, 0.7);  // 2.7 names vertex 1
    struct corner_case {
        const char* name;
        corner_array corners;
    };
    const corner_case cases[] = {
        {"int8", corner_array(int8.data())},
        {"uint8", corner_array(uint8.data())},
        {"int16", corner_array(int16.data())},
        {"uint16", corner_array(uint16.data())},
        {"int32", corner_array(int32.data())},
        {"uint32", corner_array(uint32.data())},
        {"int64", corner_array(int64.data())},
        {"uint64, zero-based", corner_array(uint64_zero_based.data(), 0)},
        {"double, zero-based", corner_array(zero_based.data(), 0)},
        {"double, with fractions", corner_array(fractions.data())},
    };
    const patch_input single_input =
        prepare_patch_input(mesh_arrays{vertices.data(), raw.n, raw.triangles.data(), raw.m, normals.data()});
    for (const double max_dist : {1.3, 2.5, nan}) {
        std::vector<double> want_sums(static_cast<std::size_t>(raw.n));
        compute_patch_areas(single_input, areas.data(), 0.5, max_dist, want_sums.data(), {}, nullptr);
        for (const std::int32_t wanted : {1, 4, 9}) {
            const tile_plan want = plan_of(raw, 0.5, max_dist, wanted, 2);
            mesh_arrays input = testing::arrays_of(raw);
            for (const corner_case& c : cases) {
                input.triangles = c.corners;
                EXPECT_TRUE(same_plans(plan_tiles(input, 0.5, max_dist, wanted, {2}), want))
                    << c.name << " corners, max_dist " << max_dist << ", " << wanted << " tiles";
            }
            input = testing::arrays_of(raw);
            input.vertices = vertices.data();
            input.normals = normals.data();
            const tile_plan got = plan_tiles(input, 0.5, max_dist, wanted, {2});
            EXPECT_TRUE(same_plans(got, want))
                << "single positions and normals, max_dist " << max_dist << ", " << wanted << " tiles";
            std::string problem;
            const std::vector<double> sums = tiled_call(raw, got, 0.5, max_dist, problem);
            if (problem.empty()) problem = first_difference(sums, want_sums);
            EXPECT_EQ(problem, "") << "max_dist " << max_dist << ", " << wanted << " tiles";
        }
    }
}

// Every corner is checked, in every class and whatever the plan, before any
// tile is cut: a bad one fails with the subscript error of a call.
TEST(TilesTest, BadCornerFailsEveryPlan) {
    const std::vector<double> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 9, 9, 9};
    const std::vector<double> normals(15, 1.0);
    const std::vector<double> doubles[] = {{1, 2, 0}, {1, 2, 6}, {1, 2, nan}, {1, 2, -inf}, {1, -0.5, 3}};
    const std::vector<std::int16_t> int16 = {1, 2, -1};
    const std::vector<std::uint8_t> uint8 = {1, 6, 2};
    const std::vector<std::uint64_t> uint64 = {1, 2, std::uint64_t{1} << 63};
    std::vector<corner_array> bad;
    for (const std::vector<double>& d : doubles) bad.emplace_back(d.data());
    bad.emplace_back(int16.data());
    bad.emplace_back(uint8.data());
    bad.emplace_back(uint64.data());
    mesh_arrays input;
    input.vertices = positions.data();
    input.n = 5;
    input.m = 1;
    input.normals = normals.data();
    for (std::size_t i = 0; i < bad.size(); ++i) {
        input.triangles = bad[i];
        for (const std::int32_t wanted : {1, 3}) {
            try {
                plan_tiles(input, 0.0, 1.0, wanted);
                ADD_FAILURE() << "bad corners " << i << " accepted, " << wanted << " tiles";
            } catch (const floodsum::bad_corner_error& e) {
                EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
            }
        }
    }
}

// A corner changed between two passes of the plan, after any of them,
// either ends the plan with bad_corner_error or leaves a plan; a change
// after the corners were checked is caught, not read past the mesh.
TEST(TilesTest, CornersChangedDuringThePlan) {
    testing::grid_options o;
    o.rows = 30;
    o.cols = 30;
    o.shuffle = false;
    const raw_mesh raw = testing::make_grid_mesh(o, 3);
    for (const double value : testing::changed_corner_values(raw.n)) {
        bool caught = false;
        for (int call = 1; call <= testing::most_passes; ++call) {
            std::vector<double> corners = raw.triangles;
            const run_options options{1, testing::change_corner_on_call(corners, corners.size() / 2, value, call)};
            try {
                plan_tiles(mesh_arrays{raw.vertices.data(), raw.n, corners.data(), raw.m, raw.normals.data()}, 0.5,
                           1.5, 4, options);
            } catch (const bad_corner_error&) {
                caught = true;
            }
        }
        EXPECT_TRUE(caught) << "corner changed to " << value;
    }
}

// A stop check that says stop ends the plan with stopped_error, on the
// calling thread alone and on a pool, once it is polled.
TEST(TilesTest, StopCheckEndsThePlan) {
    testing::grid_options o;
    o.rows = 300;
    o.cols = 300;
    const raw_mesh large = testing::make_grid_mesh(o, 5);
    o.rows = 8;
    o.cols = 8;
    const raw_mesh small = testing::make_grid_mesh(o, 5);
    for (const raw_mesh* raw : {&small, &large}) {
        for (const unsigned threads : {1u, 4u}) {
            int polls = 0;
            const run_options options{threads, [&polls] { return ++polls > 0; }};
            EXPECT_THROW(plan_tiles(testing::arrays_of(*raw), 0.5, 1.5, 8, options), stopped_error)
                << raw->n << " vertices, " << threads << " threads";
            EXPECT_EQ(polls, 1);
        }
    }
}

// The tiler ranks its corners with the processor's bit count where it has
// one and with the portable count elsewhere: both give every word's count.
TEST(TilesTest, BothBitCountsAgree) {
    std::vector<std::uint64_t> words = {0, ~std::uint64_t{0}, 0x5555555555555555u, 0x8000000000000001u};
    for (int i = 0; i < 64; ++i) {
        words.push_back(std::uint64_t{1} << i);
        words.push_back(~(std::uint64_t{1} << i));
        words.push_back((std::uint64_t{1} << i) - 1);
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000; ++i) words.push_back(random() & random());
    for (const std::uint64_t w : words) {
        int expected = 0;
        for (int i = 0; i < 64; ++i) expected += static_cast<int>((w >> i) & 1);
        EXPECT_EQ(bit_count(w), expected) << std::hex << w;
        if (processor_has_popcount()) {
            EXPECT_EQ(hardware_bit_count(w), expected) << std::hex << w;
        }
    }
}

}  // namespace
}  // namespace floodsum
