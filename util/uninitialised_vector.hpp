// A vector whose resize() leaves its new elements unwritten, so that the
// first write to fresh memory, and with it the page faults, happens on the
// worker that fills its part.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace floodsum {

// A default-initialising allocator: resize() leaves trivially constructible
// elements unwritten; constructing with a value writes it as usual.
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

template <class T>
using uninitialised_vector = std::vector<T, uninitialised_allocator<T>>;

}  // namespace floodsum
