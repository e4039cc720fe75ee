// The halos of tiles cut without a walk: halo_tiles against the box test of
// every tile applied to every position, on positions spread at scales from
// underflow to the edge of overflow, NaN and infinite coordinates among
// them, and max_dist from zero up; and admitted_by_some_seed against both
// gates tried for every seed.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "mesh/box.hpp"
#include "mesh/point.hpp"
#include "patch/gates.hpp"
#include "tile/halo.hpp"

namespace floodsum {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// n positions in a cube of side `scale` about `centre`, a few of them with a
// NaN or infinite coordinate.
std::vector<double> positions_at(double centre, double scale, std::size_t n, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-0.5, 0.5);
    std::vector<double> p(3 * n);
    for (double& c : p) c = centre + scale * unit(random);
    for (std::size_t k = 0; k < n / 50; ++k) p[random() % p.size()] = k % 3 == 0 ? nan : (k % 3 == 1 ? inf : -inf);
    return p;
}

// Boxes of the positions split into `count` runs: some tight, some far apart.
std::vector<box> boxes_of(const std::vector<double>& p, std::size_t count) {
    std::vector<box> boxes(count);
    const std::size_t n = p.size() / 3;
    for (std::size_t v = 0; v < n; ++v) {
        const point q = point_at(p.data(), static_cast<std::int32_t>(v));
        if (is_finite_point(q)) boxes[v * count / n].add(q);
    }
    return boxes;
}

TEST(HaloTest, TilesOfEveryPositionAreThoseWhoseBoxTestItPasses) {
    std::mt19937 random(41);
    const double scales[][2] = {{0.0, 1.0}, {1e6, 1.0}, {0.0, 1e-160}, {1e-300, 1e-300}, {0.0, 1e150}, {-3.0, 1e-3}};
    for (const auto& scale : scales) {
        const std::vector<double> p = positions_at(scale[0], scale[1], 3000, random);
        for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{60}}) {
            const std::vector<box> boxes = boxes_of(p, count);
            for (const double max_dist : {0.0, 1e-3 * scale[1], 0.1 * scale[1], 2.0 * scale[1]}) {
                const halo_pairs got = halo_tiles(p.data(), 3000, boxes, max_dist);
                halo_pairs want;
                for (std::size_t t = 0; t < count; ++t)
                    for (std::int32_t v = 0; v < 3000; ++v)
                        if (passes_distance_gate(box_distance2(boxes[t], point_at(p.data(), v)), max_dist * max_dist)) {
                            want.rows.push_back(v);
                            want.tiles.push_back(static_cast<std::int32_t>(t));
                        }
                ASSERT_EQ(got.rows, want.rows) << "centre " << scale[0] << " scale " << scale[1] << ", " << count
                                               << " tiles, max_dist " << max_dist;
                ASSERT_EQ(got.tiles, want.tiles);
            }
        }
    }
}

TEST(HaloTest, RefusesWhatNoCutPlanHas) {
    const std::vector<double> p = {0.0, 0.0, 0.0};
    box b;
    b.add(point{0.0, 0.0, 0.0});
    EXPECT_THROW(halo_tiles(p.data(), 1, {b}, inf), std::invalid_argument);
    EXPECT_THROW(halo_tiles(p.data(), 1, {b}, nan), std::invalid_argument);
    EXPECT_THROW(halo_tiles(p.data(), 1, {b, box{}}, 1.0), std::invalid_argument);
}

TEST(HaloTest, AdmittedBySomeSeedTriesBothGatesForEverySeed) {
    std::mt19937 random(42);
    std::vector<double> seeds = positions_at(0.0, 2.0, 20, random);
    const std::vector<double> p = positions_at(0.0, 2.0, 500, random);
    std::vector<double> seed_normals = positions_at(0.0, 2.0, 20, random);
    std::vector<double> normals = positions_at(0.0, 2.0, 500, random);
    seeds[0] = nan;  // a seed whose distance gate passes everything
    for (const double max_dist : {0.0, 0.5, inf}) {
        for (const double dot_thresh : {-1.0, 0.3, nan}) {
            const std::vector<std::uint8_t> got = admitted_by_some_seed(
                seeds.data(), seed_normals.data(), 20, p.data(), normals.data(), 500, dot_thresh, max_dist);
            ASSERT_EQ(got.size(), 500u);
            for (std::int32_t w = 0; w < 500; ++w) {
                bool any = false;
                for (std::int32_t s = 0; s < 20; ++s)
                    any = any || (passes_distance_gate(squared_distance(point_at(seeds.data(), s), point_at(p.data(), w)),
                                                       max_dist * max_dist) &&
                                  passes_normal_gate(normal_dot(point_at(normals.data(), w), point_at(seed_normals.data(), s)),
                                                     dot_thresh));
                ASSERT_EQ(got[static_cast<std::size_t>(w)], any ? 1 : 0) << "vertex " << w;
            }
        }
    }
}

}  // namespace
}  // namespace floodsum
