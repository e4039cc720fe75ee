/*
 * Sizes thread use from the CPUs available and the work at hand, keeping no state between calls.
 */
#include "util/thread_policy.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace floodsum {

unsigned available_cpus() {
#if defined(__linux__)
    // A mask of 1024 CPUs first; machines with more need a larger one.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> mask(CPU_ALLOC(cpus),
                                                              [](cpu_set_t* m) { CPU_FREE(m); });
        if (!mask) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (sched_getaffinity(0, size, mask.get()) == 0)
            return static_cast<unsigned>(std::max(1, CPU_COUNT_S(size, mask.get())));
        // EINVAL means the mask was too small for the kernel, so the size doubles; other errors
        // fall through to the hardware count.
        if (errno != EINVAL) break;
    }
#endif
    // hardware_concurrency() may return 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned worker_count(unsigned threads, std::uint64_t shares) {
    return static_cast<unsigned>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(std::max(threads, 1u), shares)));
}

unsigned threads_for_items(unsigned threads, std::int64_t items) {
    if (items < min_items_per_worker) return 0;
    // The division rounds down: 40000 items give 2 shares, so 8 threads become 2.
    return worker_count(threads, static_cast<std::uint64_t>(items / min_items_per_worker));
}

}  // namespace floodsum
