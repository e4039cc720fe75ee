// The worker pool's stop check: a stop asked for while a pass runs, or by
// the tick that ends it, is seen before run() returns, however short the
// pass, on the calling thread alone and on workers. Claimed ranges: every
// item once, a part's own range first, then the others in turn. The
// huge-page vector's blocks.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "util/errors.hpp"
#include "util/heap.hpp"
#include "util/worker_pool.hpp"

namespace {

using floodsum::claimed_ranges;
using floodsum::stopped_error;
using floodsum::worker_pool;

TEST(WorkerPoolTest, StopAskedDuringAPassEndsIt) {
    for (const unsigned threads : {0u, 3u}) {
        for (const bool from_tick : {false, true}) {
            std::atomic<bool> asked{false};
            int checks = 0;
            worker_pool pool(threads, [&] {
                ++checks;
                return asked.load();
            });
            // A first pass takes the poll that is due at once; the next one
            // would not be due for another 10 ms.
            pool.run(4, [](std::size_t) {});
            const int checks_before = checks;
            const auto ask = [&] { asked = true; };
            EXPECT_THROW(pool.run(
                             4, [&](std::size_t) { if (!from_tick) ask(); },
                             [&] { if (from_tick) ask(); }),
                         stopped_error)
                << threads << " threads, " << (from_tick ? "from the tick" : "from a part");
            EXPECT_GT(checks, checks_before);
            EXPECT_THROW(pool.run(1, [](std::size_t) {}), stopped_error);
        }
    }
}

// A part alone takes its own range first and then every other range in
// turn, each in order, in chunks that never cross a range's end; afterwards
// nothing is left. Ranges of 10 items in 4 parts: [0,2) [2,5) [5,7) [7,10).
TEST(ClaimedRangesTest, OnePartTakesItsOwnRangeThenTheOthers) {
    using chunk = std::pair<std::size_t, std::size_t>;
    struct case_ {
        std::size_t total, parts, part, chunk_size;
        std::vector<chunk> want;
    };
    const case_ cases[] = {
        {10, 4, 2, 2, {{5, 7}, {7, 9}, {9, 10}, {0, 2}, {2, 4}, {4, 5}}},
        {10, 4, 0, 100, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
        {3, 1, 0, 1, {{0, 1}, {1, 2}, {2, 3}}},
        {2, 4, 3, 1, {{1, 2}, {0, 1}}},  // ranges 0 and 2 are empty
        {0, 3, 1, 5, {}},
    };
    for (const case_& c : cases) {
        claimed_ranges ranges(c.total, c.parts);
        std::vector<chunk> got;
        std::size_t from = c.part, begin = 0, end = 0;
        while (ranges.claim(from, c.chunk_size, begin, end)) got.emplace_back(begin, end);
        EXPECT_EQ(got, c.want) << c.total << " items, " << c.parts << " parts, part " << c.part;
        EXPECT_EQ(ranges.claimed(), c.total);
        EXPECT_FALSE(ranges.claim(from, c.chunk_size, begin, end));
    }
}

// Parts on threads claiming at once, however they interleave, claim each
// item exactly once.
TEST(ClaimedRangesTest, PartsOnThreadsClaimEveryItemOnce) {
    worker_pool pool(4);
    const std::size_t total = 100003, parts = 7;
    claimed_ranges ranges(total, parts);
    std::vector<std::atomic<int>> claims(total);
    pool.run(parts, [&](std::size_t part) {
        std::size_t from = part, begin = 0, end = 0;
        while (ranges.claim(from, 37, begin, end))
            for (std::size_t i = begin; i < end; ++i) claims[i].fetch_add(1);
    });
    std::size_t wrong = 0;
    for (const std::atomic<int>& c : claims) wrong += c.load() != 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ranges.claimed(), total);
}

// Large blocks start on a huge page's boundary where the kernel has them
// (Linux), small ones need not; either kind holds what is written to it,
// also across growth, and frees as it was allocated (ASan and valgrind
// see a mismatch).
TEST(HugePageVectorTest, LargeBlocksAlignedAndBothKindsHoldTheirValues) {
    using vector_type = floodsum::huge_page_vector<std::int32_t>;
    const std::size_t large = vector_type::allocator_type::huge_block_from / sizeof(std::int32_t);
    for (const std::size_t count : {std::size_t{0}, std::size_t{5}, large - 1, large, large + 12345}) {
        vector_type values(count);
        for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::int32_t>(i);
#if defined(__linux__)
        if (count >= large) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % vector_type::allocator_type::huge_page, 0u)
                << count;
        }
#endif
        values.resize(count + large / 2);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], static_cast<std::int32_t>(i)) << count;
    }
}

}  // namespace
