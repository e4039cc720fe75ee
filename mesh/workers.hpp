// Running one piece of work on several threads, with every thread joined and
// the first failure carried back to the caller.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace floodsum {

// Workers worth starting: `threads` (0 counts as 1), but no more than there
// are `shares` of work to give them, and always at least one.
inline unsigned worker_count(unsigned threads, std::uint64_t shares) {
    return static_cast<unsigned>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(std::max(threads, 1u), shares)));
}

// Where worker `worker`'s part of `total` items begins when they are split
// into `workers` contiguous, nearly equal ranges; worker + 1 gives its end.
inline std::size_t share_begin(std::size_t total, unsigned worker, unsigned workers) {
    return total * worker / workers;
}

// Runs work(0), ..., work(count - 1) at the same time: work(0) on the calling
// thread, the others on threads of their own (or, where the system will not
// start another thread, on the calling thread after work(0)). Returns when
// all have finished; then rethrows the first exception any of them threw,
// or the one that starting a thread threw (std::bad_alloc).
// `failed` is set as soon as anything throws, so long-running work can stop
// early.
inline void run_workers(unsigned count, const std::function<void(unsigned)>& work,
                        std::atomic<bool>& failed) {
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto record = [&](std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = e;
        failed.store(true);
    };
    auto guarded = [&](unsigned index) {
        try {
            work(index);
        } catch (...) {
            record(std::current_exception());
        }
    };

    // Joins every started thread when it goes out of scope, on every path.
    struct joined_threads {
        std::vector<std::thread> threads;
        ~joined_threads() {
            for (std::thread& t : threads) t.join();
        }
    } started;
    started.threads.reserve(count > 0 ? count - 1 : 0);
    unsigned next = 1;
    try {
        for (; next < count; ++next) started.threads.emplace_back(guarded, next);
    } catch (const std::system_error&) {
        // No more threads to be had: the rest runs here.
    } catch (...) {
        record(std::current_exception());
        next = count;
    }
    if (!failed.load()) guarded(0);
    for (; next < count && !failed.load(); ++next) guarded(next);
    for (std::thread& t : started.threads) t.join();
    started.threads.clear();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace floodsum
