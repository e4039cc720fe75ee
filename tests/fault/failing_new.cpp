// The replaced global allocation functions. They allocate with malloc and
// posix_memalign and free with free, so that the sanitizers and valgrind,
// which watch those, still see every block; on Windows the aligned forms
// use _aligned_malloc and _aligned_free, which it pairs with each other.
// All forms share one count.
#include "failing_new.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace fault {
namespace {

// The gate for the rest of this state: fail_allocation sets it last with release order, and
// should_fail reads it first with acquire order, so a thread that sees true also sees the values
// stored before it.
std::atomic<bool> armed{false};
std::atomic<std::uint64_t> calls{0};
std::atomic<std::uint64_t> fail_at{0};
std::atomic<bool> happened{false};
std::atomic<bool> off_thread{false};
// Not atomic, so it relies on that ordering; arm only while no other thread is allocating.
std::thread::id arming_thread;

// True when this call is the one to fail.
bool should_fail() {
    // A disarmed call leaves here uncounted, so allocations made outside an armed stretch don't
    // shift the numbering.
    if (!armed.load(std::memory_order_acquire)) return false;
    // fetch_add returns the old value, so adding 1 numbers calls from 1. With fail_at 3, the calls
    // that read 0 and 1 pass and the one that read 2 fails. The increment is atomic, so two
    // threads can't get the same number, and later calls are past the match.
    const std::uint64_t call = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (call != fail_at.load(std::memory_order_relaxed)) return false;
    // Stored before happened, so a reader that sees the failure also sees which side it fell on.
    if (std::this_thread::get_id() != arming_thread) off_thread.store(true);
    happened.store(true);
    return true;
}

}  // namespace

// Disarms first so that the resets aren't counted against a half-set state. A k of 0 arms the
// count without a failure, because the first call is already number 1.
void fail_allocation(std::uint64_t k) {
    armed.store(false);
    calls.store(0);
    fail_at.store(k);
    happened.store(false);
    off_thread.store(false);
    arming_thread = std::this_thread::get_id();
    armed.store(true, std::memory_order_release);
}

// The count and both flags keep their values until the next fail_allocation, so they can be read
// after disarming. A thread already past the armed check can still add to the count, so join
// workers before relying on it.
std::uint64_t disarm() {
    armed.store(false);
    return calls.load();
}

bool failure_happened() { return happened.load(); }
bool failure_was_off_thread() { return off_thread.load(); }

}  // namespace fault

#ifndef FLOODSUM_WRAP_NEW

namespace {

// Returns null for an injected failure and a real one alike, leaving each operator form to turn
// that into an exception or pass it on. The injected case returns before any memory is taken, so
// there is nothing to free.
void* allocate(std::size_t size, std::size_t alignment) {
    if (fault::should_fail()) return nullptr;
    // malloc(0) may return null, which the callers would take for an exhausted heap.
    if (size == 0) size = 1;
    // malloc already satisfies alignments up to that of max_align_t. Where that is 16, a request
    // for 16 stays here and one for 64 goes to the aligned allocator. free_aligned must use the
    // same threshold.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
#if defined(_WIN32)
    return _aligned_malloc(size, alignment);
#else
    void* p = nullptr;
    // posix_memalign reports failure through its return value, so p counts only when that is 0.
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
#endif
}

// Frees a block that allocate made with alignment `a`.
void free_aligned(void* p, std::align_val_t a) {
#if defined(_WIN32)
    // Has to mirror the choice in allocate: a smaller alignment was served by malloc, and passing
    // such a block to _aligned_free would mismatch the pair.
    if (static_cast<std::size_t>(a) > alignof(std::max_align_t)) {
        _aligned_free(p);
        return;
    }
#else
    (void)a;
#endif
    std::free(p);
}

// Makes a single attempt, with no new-handler loop, so one call of a throwing form is one count.
void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Equal to the threshold in allocate, so forms without an alignment always get malloc memory,
// which is why their deletes can call std::free directly.
constexpr std::size_t plain = alignof(std::max_align_t);
std::size_t align_of(std::align_val_t a) { return static_cast<std::size_t>(a); }

}  // namespace

// The array and nothrow forms below call the helpers directly instead of forwarding to this
// operator, which would count one request twice.
void* operator new(std::size_t size) { return allocate_or_throw(size, plain); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, plain); }
// Must return null rather than throw: an exception leaving a noexcept function ends the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, plain);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate_or_throw(size, align_of(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate_or_throw(size, align_of(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, align_of(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, align_of(a));
}

// Deletes never touch the count or the armed state, so cleanup after an injected failure can't
// trigger another. The sized forms ignore the size, as free needs only the pointer.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// The alignment passed here is the one given to the matching new, and it selects the deallocator
// on Windows.
void operator delete(void* p, std::align_val_t a) noexcept { free_aligned(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { free_aligned(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { free_aligned(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { free_aligned(p, a); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    free_aligned(p, a);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    free_aligned(p, a);
}

#else

// ThreadSanitizer's runtime defines the allocation functions itself, and
// its definitions win. There the linker sends this program's calls of every
// operator new form to the wrappers below instead (-Wl,--wrap=<symbol>),
// which fail the armed call and pass every other on to the runtime's own;
// the matching deletes stay the runtime's.
extern "C" {
// The linker resolves each __real_ name to the unwrapped symbol. The rest is the Itanium mangling:
// nw is new, na is new[], and m is unsigned long, so these match only where size_t is that type.
void* __real__Znwm(std::size_t);
void* __real__Znam(std::size_t);
void* __real__ZnwmRKSt9nothrow_t(std::size_t, const std::nothrow_t&) noexcept;
void* __real__ZnamRKSt9nothrow_t(std::size_t, const std::nothrow_t&) noexcept;
void* __real__ZnwmSt11align_val_t(std::size_t, std::align_val_t);
void* __real__ZnamSt11align_val_t(std::size_t, std::align_val_t);
void* __real__ZnwmSt11align_val_tRKSt9nothrow_t(std::size_t, std::align_val_t,
                                                 const std::nothrow_t&) noexcept;
void* __real__ZnamSt11align_val_tRKSt9nothrow_t(std::size_t, std::align_val_t,
                                                 const std::nothrow_t&) noexcept;

// Throws before reaching the runtime, so the failed call allocates nothing; a bad_alloc of the
// runtime's own passes through unchanged.
void* __wrap__Znwm(std::size_t size) {
    if (fault::should_fail()) throw std::bad_alloc();
    return __real__Znwm(size);
}
void* __wrap__Znam(std::size_t size) {
    if (fault::should_fail()) throw std::bad_alloc();
    return __real__Znam(size);
}
// The conditional evaluates one side only, so an injected failure doesn't reach the runtime's
// allocator.
void* __wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& t) noexcept {
    return fault::should_fail() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, t);
}
void* __wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& t) noexcept {
    return fault::should_fail() ? nullptr : __real__ZnamRKSt9nothrow_t(size, t);
}
void* __wrap__ZnwmSt11align_val_t(std::size_t size, std::align_val_t a) {
    if (fault::should_fail()) throw std::bad_alloc();
    return __real__ZnwmSt11align_val_t(size, a);
}
void* __wrap__ZnamSt11align_val_t(std::size_t size, std::align_val_t a) {
    if (fault::should_fail()) throw std::bad_alloc();
    return __real__ZnamSt11align_val_t(size, a);
}
void* __wrap__ZnwmSt11align_val_tRKSt9nothrow_t(std::size_t size, std::align_val_t a,
                                                 const std::nothrow_t& t) noexcept {
    return fault::should_fail() ? nullptr : __real__ZnwmSt11align_val_tRKSt9nothrow_t(size, a, t);
}
void* __wrap__ZnamSt11align_val_tRKSt9nothrow_t(std::size_t size, std::align_val_t a,
                                                 const std::nothrow_t& t) noexcept {
    return fault::should_fail() ? nullptr : __real__ZnamSt11align_val_tRKSt9nothrow_t(size, a, t);
}
}  // extern "C"

#endif
