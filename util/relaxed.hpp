// Counters that one worker or several update, read and set with relaxed
// order: the same code for a shared std::atomic and a plain value, so that
// a lone worker pays no locked instruction.
#pragma once

#include <atomic>

namespace floodsum {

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

}  // namespace floodsum
