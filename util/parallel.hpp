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
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace floodsum {

// Thrown by a call whose stop check asked it to stop.
class stopped_error : public std::runtime_error {
public:
    stopped_error() : std::runtime_error("floodsum: stopped on request.") {}
};

// The CPUs this process may run on: the count of its affinity mask on Linux
// (which follows taskset, cgroup cpusets and batch schedulers' allocations),
// else the hardware's thread count; always at least 1.
unsigned available_cpus();

// Workers worth starting: `threads` (0 counts as 1), but no more than there
// are `shares` of work to give them, and always at least one.
unsigned worker_count(unsigned threads, std::uint64_t shares);

// Below this many items (vertices and triangles) per worker, another thread
// gains less than starting it costs; a stage over fewer items in all runs
// on the calling thread.
constexpr std::int64_t min_items_per_worker = 16384;

// The threads to start for a stage over `items` vertices and triangles:
// none below min_items_per_worker, else worker_count(threads, items /
// min_items_per_worker).
unsigned threads_for_items(unsigned threads, std::int64_t items);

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
    //   the pool stops and every later run() throws stopped_error. Empty:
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

// Adds `step` to `c`, relaxed, and returns the value before. Where `shared`
// is false (no other worker touches `c`) no locked instruction is paid.
template <class T>
T relaxed_add(std::atomic<T>& c, T step, bool shared) {
    if (shared) return c.fetch_add(step, std::memory_order_relaxed);
    const T before = c.load(std::memory_order_relaxed);
    c.store(before + step, std::memory_order_relaxed);
    return before;
}

// The same for a counter that only one worker touches.
template <class T>
T relaxed_add(T& c, T step, bool) {
    const T before = c;
    c = before + step;
    return before;
}

// A counter's value, and setting it, relaxed; for either kind of counter.
template <class T>
T relaxed_load(const std::atomic<T>& c) {
    return c.load(std::memory_order_relaxed);
}
template <class T>
T relaxed_load(const T& c) {
    return c;
}
template <class T>
void relaxed_store(std::atomic<T>& c, T value) {
    c.store(value, std::memory_order_relaxed);
}
template <class T>
void relaxed_store(T& c, T value) {
    c = value;
}

// Asks for the cache line at `p` ahead of its use, where the compiler can;
// a random read that would otherwise stall the loop overlaps with others.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Returns `value` unchanged, as a value the compiler cannot tie to its
// earlier uses, so that an address it computed from `value` before is not
// kept to derive one after. Costs no instruction; a plain copy where the
// compiler has no inline assembly.
template <class T>
T opaque(T value) {
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(value));
#endif
    return value;
}

// A default-initialising allocator: resize() leaves trivially constructible
// elements unwritten, so that the first write to fresh memory, and with it
// the page faults, happens on the worker that fills its part.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialised_allocator<U>;
    };
    uninitialised_allocator() = default;
    template <class U>
    uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A vector whose resize() does not write its new elements.
template <class T>
using fresh_vector = std::vector<T, uninitialised_allocator<T>>;

}  // namespace floodsum
