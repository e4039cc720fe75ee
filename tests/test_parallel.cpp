// The worker pool's stop check: a stop asked for while a pass runs, or by
// the tick that ends it, is seen before run() returns, however short the
// pass, on the calling thread alone and on workers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "util/parallel.hpp"

namespace {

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

}  // namespace
