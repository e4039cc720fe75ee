// The gates the flood and the tiler share: the order of their sums, pinned
// where another grouping rounds differently; the comparisons one rounding
// either side, with NaN and signed zeros; and the tiler's box test, which
// must never exceed the flood's squared distance for a seed in the box, nor
// the box's diagonal fall short of any pair in it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mesh/box.hpp"
#include "mesh/point.hpp"
#include "patch/gates.hpp"
#include "tests/support/raw_mesh.hpp"
#include "tests/support/same_bits.hpp"

namespace floodsum {
namespace {

using testing::bits;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
const double tiny = std::numeric_limits<double>::denorm_min();

// `p` as read at run time: the compiler cannot fold the gates of such a
// point into constants, so the tests below check the compiled arithmetic
// (its grouping, and that no multiply and add are fused).
point unknown(const point& p) {
    const volatile double c[3] = {p.x, p.y, p.z};
    return point{c[0], c[1], c[2]};
}

// Values for which (x + (y + z)) and ((x + z) + y) round to the neighbour of
// the flood's grouping, and so does a fused multiply-add.
TEST(GatesTest, SumsInTheFloodsOrder) {
    const point s = unknown({0.6426769722672189, 0.47738749564447663, 0.08564005663967557});
    const point origin = unknown({});
    EXPECT_EQ(bits(squared_distance(s, origin)), bits(0x1.4be99df14d044p-1));
    EXPECT_EQ(bits(squared_distance(origin, s)), bits(0x1.4be99df14d044p-1));
    const point nw = unknown({-0.94, -0.07, 0.89});
    const point ns = unknown({0.3, 0.8, -0.77});
    EXPECT_EQ(bits(normal_dot(nw, ns)), bits(-0x1.05f6fd21ff2e4p+0));
    // Signed zeros: differences of equal coordinates square to +0.
    EXPECT_EQ(bits(squared_distance(unknown({-0.0, 0.0, -0.0}), unknown({0.0, -0.0, -0.0}))),
              bits(0.0));
}

TEST(GatesTest, ComparisonsAtTheirEdges) {
    const double r2 = 0.3 * 0.3;
    const double below = std::nextafter(r2, 0.0), above = std::nextafter(r2, inf);
    struct distance_case {
        double d2, r2;
        bool passes;
    };
    const distance_case distances[] = {
        {r2, r2, true},     {below, r2, true}, {above, r2, false}, {nan, r2, true},
        {1e300, nan, true}, {inf, inf, true},  {inf, 1e300, false}, {0.0, -0.0, true},
        {tiny, 0.0, false}, {0.0, 0.0, true},
    };
    for (const distance_case& c : distances)
        EXPECT_EQ(passes_distance_gate(c.d2, c.r2), c.passes) << c.d2 << " against " << c.r2;

    const double t = 0.5;
    struct normal_case {
        double dot, thresh;
        bool passes;
    };
    const normal_case normals[] = {
        {t, t, false},     {std::nextafter(t, 1.0), t, true}, {std::nextafter(t, 0.0), t, false},
        {nan, t, false},   {1.0, nan, false},                 {0.0, -0.0, false},
        {-0.0, 0.0, false}, {tiny, 0.0, true},                {-2.0, -inf, true},
    };
    for (const normal_case& c : normals)
        EXPECT_EQ(passes_normal_gate(c.dot, c.thresh), c.passes) << c.dot << " against " << c.thresh;
}

// For random boxes and points w (near, far, underflowing, overflowing, NaN,
// infinite) and random seeds s in the box, its corners among them: the box
// test is at most the flood's distance, NaN exactly when the flood's is, and
// the diagonal at least the flood's distance of any two points of the box.
TEST(GatesTest, BoxTestBoundsTheFloodsDistance) {
    testing::random_source rng(11);
    const double scales[] = {1.0, 1e-160, 1e160, 3.0};
    for (int round = 0; round < 4000; ++round) {
        const double scale = scales[round % 4];
        box b;
        point corners[2];
        for (point& c : corners) {
            c = point{rng.uniform(-1, 1) * scale, rng.uniform(-1, 1) * scale, rng.uniform(-1, 1) * scale};
            b.add(c);
        }
        auto inside = [&] {
            double c[3];
            for (int a = 0; a < 3; ++a) {
                const double pick = rng.uniform();
                c[a] = pick < 0.2 ? b.lo[a] : pick < 0.4 ? b.hi[a] : b.lo[a] + (b.hi[a] - b.lo[a]) * rng.uniform();
                c[a] = std::fmin(std::fmax(c[a], b.lo[a]), b.hi[a]);
            }
            return point{c[0], c[1], c[2]};
        };
        double w[3];
        for (double& c : w) {
            const double pick = rng.uniform();
            c = pick < 0.05 ? nan : pick < 0.1 ? (rng.chance(0.5) ? inf : -inf)
                                               : rng.uniform(-2, 2) * scale * (pick < 0.5 ? 1.0 : 1e-3);
        }
        const point pw{w[0], w[1], w[2]};
        const double bound = box_distance2(b, pw);
        const double diagonal = box_diagonal2(b);
        for (int k = 0; k < 8; ++k) {
            const point s = k < 2 ? corners[k] : inside();
            const double flood = squared_distance(s, pw);
            ASSERT_EQ(std::isnan(bound), std::isnan(flood)) << round;
            if (!std::isnan(flood)) {
                ASSERT_LE(bound, flood) << round;
            }
            ASSERT_LE(squared_distance(s, inside()), diagonal) << round;
        }
    }
}

}  // namespace
}  // namespace floodsum
