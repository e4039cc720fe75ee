#include "util/worker_pool.hpp"

#include <algorithm>
#include <new>
#include <system_error>

namespace floodsum {

namespace {

constexpr std::chrono::milliseconds poll_interval{10};
// How long a worker stays awake for the next pass before it sleeps. A
// thread that sleeps may wake on a busy core and wait there for the
// scheduler to move it, for milliseconds on some machines (seen on a
// virtual machine that packs woken threads onto running cores), while a
// waiting thread that stays runnable is moved to an idle core at once. The
// passes of one call follow each other within microseconds, so the
// workers stay awake through the call and sleep only between calls.
constexpr std::chrono::milliseconds awake_wait{2};

}  // namespace

std::size_t part_count(std::size_t items, std::size_t items_per_part, const worker_pool& pool) {
    return std::max<std::size_t>(
        1, std::min<std::size_t>((items + items_per_part - 1) / items_per_part,
                                 8 * std::size_t{pool.size()}));
}

// One pass: the parts are claimed from `next`; `finished` and `holders`
// (workers inside the pass) are guarded by the pool's mutex. The job lives
// in run()'s frame, which does not return before every holder has left.
struct worker_pool::job {
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t parts = 0;
    std::atomic<std::size_t> next{0};
    std::size_t finished = 0;
    unsigned holders = 0;
};

namespace {

// Locks and unlocks `m` once. Some thread libraries (MinGW-w64's
// winpthread) allocate a mutex's memory at its first lock, which then
// throws std::system_error when memory has run out: such a failure is
// thrown here as the std::bad_alloc it is, and no later lock of `m`
// allocates.
void lock_once(std::mutex& m) {
    try {
        const std::lock_guard<std::mutex> lock(m);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::not_enough_memory) throw std::bad_alloc();
        throw;
    }
}

}  // namespace

worker_pool::worker_pool(unsigned threads, std::function<bool()> stop_requested)
    : stop_requested_(std::move(stop_requested)),
      next_poll_(std::chrono::steady_clock::now()) {
    // Before any worker could take the mutex, and so that shut_down, which
    // must not throw, takes a mutex that is already whole.
    lock_once(mutex_);
    try {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { worker_loop(); });
    } catch (const std::system_error&) {
        // No more threads to be had: work with those already started.
    } catch (...) {
        shut_down();
        throw;
    }
}

worker_pool::~worker_pool() { shut_down(); }

void worker_pool::shut_down() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = true;
        signals_.fetch_add(1);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void worker_pool::record_failure(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = failure;
    stopping_.store(true);
}

void worker_pool::worker_loop() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto ready = [&] { return shutdown_ || (job_ != nullptr && generation_ != seen); };
        if (!ready()) {
            // Awake for a while, yielding to any thread that wants the core.
            const std::uint64_t signals = signals_.load();
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + awake_wait;
            while (signals_.load() == signals && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
        }
        wake_.wait(lock, ready);
        if (shutdown_) return;
        seen = generation_;
        job& pass = *job_;
        ++pass.holders;
        lock.unlock();
        std::size_t done = 0;
        for (std::size_t part; (part = pass.next.fetch_add(1)) < pass.parts; ++done) {
            if (stopping()) continue;
            try {
                (*pass.work)(part);
            } catch (...) {
                record_failure(std::current_exception());
            }
        }
        lock.lock();
        pass.finished += done;
        --pass.holders;
        if (pass.finished == pass.parts && pass.holders == 0) done_.notify_all();
    }
}

void worker_pool::poll(const std::function<void()>& tick) {
    if (std::chrono::steady_clock::now() >= next_poll_) poll_now(tick);
}

void worker_pool::poll_now(const std::function<void()>& tick) {
    next_poll_ = std::chrono::steady_clock::now() + poll_interval;
    try {
        if (tick) tick();
        if (!stop_asked_ && stop_requested_ && stop_requested_()) {
            stop_asked_ = true;
            stopping_.store(true);
        }
    } catch (...) {
        record_failure(std::current_exception());
    }
}

void worker_pool::finish_pass() {
    if (failure_) std::rethrow_exception(failure_);
    if (stop_asked_) throw stopped_error();
}

void worker_pool::run(std::size_t parts, const std::function<void(std::size_t)>& work,
                      const std::function<void()>& tick) {
    finish_pass();
    if (threads_.empty()) {
        // No threads: the parts run here, in order, with a poll between them.
        for (std::size_t part = 0; part < parts && !stopping(); ++part) {
            work(part);
            if (part + 1 < parts) poll(tick);
        }
        end_pass(tick);
        return;
    }

    job pass;
    pass.work = &work;
    pass.parts = parts;
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &pass;
    ++generation_;
    signals_.fetch_add(1);
    wake_.notify_all();
    while (!(pass.finished == pass.parts && pass.holders == 0)) {
        done_.wait_until(lock, next_poll_);
        if (pass.finished == pass.parts && pass.holders == 0) break;
        lock.unlock();
        poll(tick);
        lock.lock();
    }
    job_ = nullptr;
    lock.unlock();
    end_pass(tick);
}

void worker_pool::end_pass(const std::function<void()>& tick) {
    if (!stopping()) poll_now(tick);
    finish_pass();
}

void worker_pool::run_ranges(std::size_t total, std::size_t parts,
                             const std::function<void(std::size_t, std::size_t)>& work) {
    parts = std::max<std::size_t>(1, parts);
    run(parts, [&](std::size_t part) {
        work(share_begin(total, part, parts), share_begin(total, part + 1, parts));
    });
}

}  // namespace floodsum
