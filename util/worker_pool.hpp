// The threads of one call: a pool that runs each pass of the work on its
// workers while the calling thread waits, and polls the caller's stop check
// and progress writer about every 10 ms and as each pass ends, so that a
// long call stays interruptible, a stop asked for during a pass is never
// missed, and the output keeps coming from the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "util/errors.hpp"

namespace floodsum {

// What the caller of a call, a plan or an attribute pass says about its
// threads: how many may share the work, and the check that stops it.
struct run_options {
    run_options() = default;
    run_options(unsigned threads_, std::function<bool()> stop_requested_ = {})
        : threads(threads_), stop_requested(std::move(stop_requested_)) {}

    // Threads that may share the work (0 counts as 1). Work too small to
    // gain from a thread runs on the calling thread alone.
    unsigned threads = 1;
    // Polled on the calling thread about every 10 ms while work runs and as
    // each pass of it ends; once it returns true the work ends with
    // stopped_error (util/errors.hpp). Empty: never.
    std::function<bool()> stop_requested;
};

// Where part `part`'s range of `total` items begins when they are split into
// `parts` contiguous, nearly equal ranges; part + 1 gives its end.
// (Exact without overflow for any total below 2^64 / parts.)
inline std::size_t share_begin(std::size_t total, std::size_t part, std::size_t parts) {
    return total / parts * part + total % parts * part / parts;
}

// The items [0, total) cut into one contiguous range for each part of a
// pass (as share_begin cuts them), claimed a chunk at a time. A part
// claims from its own range first, so that what one worker touches lies
// together; once that range is used up it claims from the next ranges in
// turn, so no worker idles while items are left. Each item is claimed
// once, whatever the parts' interleaving.
class claimed_ranges {
public:
    claimed_ranges(std::size_t total, std::size_t parts) : ranges_(std::max<std::size_t>(parts, 1)) {
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            ranges_[i].next.store(share_begin(total, i, ranges_.size()));
            ranges_[i].end = share_begin(total, i + 1, ranges_.size());
        }
    }

    // Claims the next [begin, end) of at most `chunk` (>= 1) items for a
    // part now claiming from range `from` (below parts; a part starts at
    // its own), which moves on as ranges are used up; false when all are.
    bool claim(std::size_t& from, std::size_t chunk, std::size_t& begin, std::size_t& end) {
        for (std::size_t tried = 0; tried < ranges_.size(); ++tried) {
            range& r = ranges_[from];
            if (r.next.load(std::memory_order_relaxed) < r.end) {
                begin = r.next.fetch_add(chunk);
                if (begin < r.end) {
                    end = std::min(begin + chunk, r.end);
                    claimed_.fetch_add(end - begin);
                    return true;
                }
            }
            from = from + 1 == ranges_.size() ? 0 : from + 1;
        }
        return false;
    }

    // Items claimed so far by all parts.
    std::size_t claimed() const { return claimed_.load(); }

private:
    // Each range's cursor on a cache line of its own.
    struct alignas(64) range {
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };
    std::vector<range> ranges_;
    alignas(64) std::atomic<std::size_t> claimed_{0};
};

class worker_pool {
public:
    // Starts `threads` worker threads, or none when `threads` is 0: then
    // every pass runs on the calling thread. Where the system starts fewer
    // threads than asked, the pool works with those it got. Between passes
    // a worker waits awake for about 2 ms, yielding its core to any thread
    // that wants it, and then sleeps until the next pass or the pool's end.
    // stop_requested: polled on the calling thread while passes run, about
    //   every 10 ms and once more as each pass ends; once it returns true
    //   the pool stops and every later run() throws stopped_error
    //   (util/errors.hpp). Empty:
    //   never.
    // Throws std::bad_alloc (after joining what it started).
    explicit worker_pool(unsigned threads, std::function<bool()> stop_requested = {});
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // Workers that share a pass: the threads started, or 1 (the calling
    // thread) when there are none.
    unsigned size() const { return threads_.empty() ? 1u : static_cast<unsigned>(threads_.size()); }

    // Runs work(0), ..., work(parts - 1), each once, on the workers, and
    // returns when all have finished. Meanwhile the calling thread calls
    // `tick` (if given) and then the stop check about every 10 ms, and both
    // once more when every part has ended, unless the pool is stopping: a
    // stop asked for during the pass, or by that last tick, is always seen.
    // Throws the first exception a part threw (the other parts are skipped
    // or, where they watch stopping(), cut short), else stopped_error when
    // the stop check asked for a stop. Either way, every part has ended.
    void run(std::size_t parts, const std::function<void(std::size_t)>& work,
             const std::function<void()>& tick = {});

    // run() over [0, total) cut into `parts` contiguous ranges:
    // work(begin, end) once per range.
    void run_ranges(std::size_t total, std::size_t parts,
                    const std::function<void(std::size_t, std::size_t)>& work);

    // True once a part has failed or a stop was asked for: long parts look
    // at it now and then and return early.
    bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

    // The stop check the pool was made with.
    const std::function<bool()>& stop_check() const { return stop_requested_; }

private:
    struct job;
    void worker_loop();
    void poll(const std::function<void()>& tick);
    void poll_now(const std::function<void()>& tick);
    void end_pass(const std::function<void()>& tick);
    void record_failure(std::exception_ptr failure);
    void finish_pass();
    void shut_down() noexcept;

    std::function<bool()> stop_requested_;
    std::atomic<bool> stopping_{false};
    bool stop_asked_ = false;  // by the stop check; calling thread only
    std::exception_ptr failure_;
    std::chrono::steady_clock::time_point next_poll_;

    std::mutex mutex_;
    std::condition_variable wake_;  // workers: a job or shutdown
    std::condition_variable done_;  // calling thread: a job has ended
    job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    bool shutdown_ = false;
    // Counts the passes published and the shutdown, for the workers that
    // wait awake without the mutex.
    std::atomic<std::uint64_t> signals_{0};
    std::vector<std::thread> threads_;
};

// The parts to cut a pass over `items` items into: one per `items_per_part`
// or fraction of it, enough that claiming a part costs nothing beside it,
// but no more than 8 per worker of `pool`, and at least 1.
std::size_t part_count(std::size_t items, std::size_t items_per_part, const worker_pool& pool);

}  // namespace floodsum
