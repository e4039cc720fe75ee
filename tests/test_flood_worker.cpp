#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "mesh/ring_table.hpp"
#include "patch/flood_worker.hpp"
#include "patch/patch_areas.hpp"
#include "patch/vertex_sources.hpp"
#include "patch/visited_marks.hpp"
#include "support/raw_mesh.hpp"
#include "util/bit_set.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {
namespace {

const double inf = std::numeric_limits<double>::infinity();

// Names a kind of visited marks for a generic lambda.
template <class marks_type>
struct marks_of {
    using type = marks_type;
};

// Names a walk for a generic lambda.
template <walk_kind kind>
using walk_of = std::integral_constant<walk_kind, kind>;

// The patch sums of `seeds`, in order, from one worker over `rings` (32-bit
// offsets) and the 3 x n columns of positions and normals, walking and
// marking as the tags say; -1 for a seed whose flood stopped.
template <class marks, class walk>
std::vector<double> worker_sums(marks, walk, const double* positions, const double* normals,
                                const double* areas, const ring_table& rings, double dot_thresh, double r2,
                                const std::vector<std::int32_t>& seeds, const std::uint64_t* near = nullptr) {
    worker_pool pool(0);
    flood_worker<std::uint32_t, walk::value, column_source, typename marks::type> worker(
        column_source{positions, normals}, rings.offsets32.data(), rings.neighbours.data(), areas,
        rings.vertex_count(), dot_thresh, r2, pool, rings.longest_ring, near);
    std::vector<double> sums;
    for (const std::int32_t s : seeds) sums.push_back(worker.patch_sum(s).value_or(-1.0));
    return sums;
}

// `count` seeds 0, step, 2 step, ..., each modulo n.
std::vector<std::int32_t> seeds_every(std::int32_t step, std::int32_t count, std::int32_t n) {
    std::vector<std::int32_t> seeds;
    for (std::int64_t s = 0; s < count; ++s) seeds.push_back(static_cast<std::int32_t>(s * step % n));
    return seeds;
}

// More seeds than 16-bit stamps count (see testing::stamp_wrap_mesh): one
// worker with each way of clearing the stamps when they wrap around, with
// bits, and with a window of stamps walked as met and by layer; and the
// whole call, in the caller's numbering (stamps) and a spatial one (the
// window, by layer).
TEST(FloodWorkerTest, StampsWrapAroundClearedWholeOrByRange) {
    const testing::stamp_wrap_case wrap = testing::stamp_wrap_mesh();
    const testing::raw_mesh& raw = wrap.mesh;
    worker_pool builder(0);
    const ring_table rings = build_ring_table(testing::arrays_of(raw), nullptr, builder);
    ASSERT_FALSE(rings.offsets32.empty());

    auto flood_every_seed = [&](auto marks, auto walk) {
        return worker_sums(marks, walk, raw.vertices.data(), raw.normals.data(), raw.areas.data(), rings, 0.5,
                           1.0, seeds_every(1, raw.n, raw.n));
    };
    auto whole_call = [&](vertex_numbering numbering) {
        flood_tuning tuning;
        tuning.numbering = numbering;
        const patch_input input = prepare_patch_input(testing::arrays_of(raw), {}, tuning);
        std::vector<double> sums(static_cast<std::size_t>(raw.n));
        compute_patch_areas(input, raw.areas.data(), 0.5, 1.0, sums.data(), {}, nullptr, tuning);
        return sums;
    };
    const walk_of<walk_kind::as_met> as_met;
    const walk_of<walk_kind::by_layer> by_layer;
    const std::pair<const char*, std::function<std::vector<double>()>> ways[] = {
        {"bits", [&] { return flood_every_seed(marks_of<visited_bits>{}, as_met); }},
        {"stamps cleared whole", [&] { return flood_every_seed(marks_of<visited_stamps16>{}, as_met); }},
        {"stamps cleared by range", [&] { return flood_every_seed(marks_of<visited_stamps16_by_range>{}, as_met); }},
        {"window", [&] { return flood_every_seed(marks_of<visited_window>{}, as_met); }},
        {"window, by layer", [&] { return flood_every_seed(marks_of<visited_window>{}, by_layer); }},
        {"whole call, the caller's numbering", [&] { return whole_call(vertex_numbering::callers); }},
        {"whole call, spatial numbering", [&] { return whole_call(vertex_numbering::spatial); }},
    };
    for (const auto& [name, sums] : ways) EXPECT_EQ(sums(), wrap.want) << name;
}

// A patch of every vertex of a small mesh, walked as met with each kind of
// mark and by layer: the lists, which never grow past the mesh (by layer,
// one more for the store after the last vertex listed), hold it all (the
// address sanitizer's build sees a store past them).
TEST(FloodWorkerTest, PatchOfEveryVertexFitsTheLists) {
    const std::vector<double> vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<double> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::vector<double> triangles = {1, 2, 3, 1, 3, 4};
    const std::vector<double> areas = {1, 2, 4, 8};
    const mesh_arrays mesh{vertices.data(), 4, triangles.data(), 2, normals.data()};
    worker_pool builder(0);
    const ring_table rings = build_ring_table(mesh, nullptr, builder);
    auto sums = [&](auto marks, auto walk) {
        return worker_sums(marks, walk, vertices.data(), normals.data(), areas.data(), rings, -2.0, inf,
                           seeds_every(1, 4, 4));
    };
    const std::vector<double> want(4, 15.0);
    const walk_of<walk_kind::as_met> as_met;
    const walk_of<walk_kind::by_layer> by_layer;
    EXPECT_EQ(sums(marks_of<visited_bits>{}, as_met), want) << "bits";
    EXPECT_EQ(sums(marks_of<visited_stamps16>{}, as_met), want) << "stamps";
    EXPECT_EQ(sums(marks_of<visited_window>{}, as_met), want) << "window";
    EXPECT_EQ(sums(marks_of<visited_window>{}, by_layer), want) << "window, by layer";
}

// The window of stamps and the bits beyond it, walked as met and by layer,
// against bits alone, on grids of 300 x 300 vertices. Numbered at random,
// most of each ring lies outside the seed's window, so both kinds of mark
// interleave in every patch; in the grid's own rows every ring is near its
// vertex, so a walk by layer with the near rings marks inside the window
// without testing its bounds. The window's stamps wrap around once. A few
// seeds with every gate open flood the whole grid, so the lists grow and
// the stop flag is looked at within a seed, between its layers.
TEST(FloodWorkerTest, WindowOfStampsMarksAsBitsDo) {
    for (const bool shuffle : {true, false}) {
        testing::grid_options o;
        o.rows = o.cols = 300;
        o.shuffle = shuffle;
        const testing::raw_mesh raw = testing::make_grid_mesh(o, 11);
        ASSERT_GT(static_cast<std::uint32_t>(raw.n), visited_window::slots);
        worker_pool builder(0);
        ring_table rings = build_ring_table(testing::arrays_of(raw), nullptr, builder);
        add_near_rings(rings, visited_window::near, builder);
        const uninitialised_vector<std::uint64_t>& near_rings = rings.near_rings;
        std::size_t near_count = 0;
        for (const std::uint64_t word : near_rings) near_count += static_cast<std::size_t>(bit_count(word));
        EXPECT_EQ(near_count == static_cast<std::size_t>(raw.n), !shuffle);

        // Seeds 0 .. n - 1 under r2, then `open_seeds` more with every gate open.
        const std::int32_t open_seeds = 3;
        auto flood = [&](auto walk, auto marks, const std::uint64_t* near) {
            auto sums_under = [&](double dot_thresh, double r2, std::int32_t seeds) {
                return worker_sums(marks, walk, raw.vertices.data(), raw.normals.data(), raw.areas.data(),
                                   rings, dot_thresh, r2, seeds_every(7919, seeds, raw.n), near);
            };
            std::vector<double> sums = sums_under(0.5, 2.5 * 2.5, raw.n);
            for (const double sum : sums_under(-2.0, inf, open_seeds)) sums.push_back(sum);
            return sums;
        };
        using as_met = walk_of<walk_kind::as_met>;
        using by_layer = walk_of<walk_kind::by_layer>;
        const std::vector<double> want = flood(as_met{}, marks_of<visited_bits>{}, nullptr);
        EXPECT_EQ(flood(as_met{}, marks_of<visited_window>{}, nullptr), want) << "as met";
        EXPECT_EQ(flood(by_layer{}, marks_of<visited_window>{}, nullptr), want) << "by layer";
        EXPECT_EQ(flood(by_layer{}, marks_of<visited_window>{}, near_rings.data()), want)
            << "by layer, near rings";
        // Patches of many vertices: their sums are many times one vertex's area.
        EXPECT_GT(*std::max_element(want.begin(), want.end() - open_seeds),
                  10 * *std::max_element(raw.areas.begin(), raw.areas.end()));
    }
}

}  // namespace
}  // namespace floodsum
