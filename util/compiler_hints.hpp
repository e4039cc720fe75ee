// What a hot loop tells the processor and the compiler beyond its
// arithmetic: a cache line wanted soon, and a value whose earlier address
// computations must not be reused.
#pragma once

namespace floodsum {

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

}  // namespace floodsum
