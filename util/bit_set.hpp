// A set of small integers as one bit each, and the bit counts that read it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "util/processor.hpp"

#if defined(FLOODSUM_X86_64) && defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace floodsum {

// One bit for each of the items 0 .. size - 1, with the range of items set
// so far, so that reading and clearing cost what the set holds rather than
// its size. insert() takes an item below size; no check is made.
class bit_set {
public:
    explicit bit_set(std::size_t size) : words_((size + 63) / 64, 0) {}

    // Sets bit i; true when it was clear.
    bool insert(std::int32_t i) {
        std::uint64_t& word = words_[static_cast<std::size_t>(i) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (i & 63);
        if (word & bit) return false;
        word |= bit;
        first_ = std::min(first_, i);
        last_ = std::max(last_, i);
        ++size_;
        return true;
    }
    // Items set.
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The words that hold set bits lie in [first_word(), last_word()] when
    // the set is not empty; item i is bit i % 64 of word i / 64.
    std::size_t first_word() const { return static_cast<std::size_t>(first_) >> 6; }
    std::size_t last_word() const { return static_cast<std::size_t>(last_) >> 6; }
    std::uint64_t word(std::size_t w) const { return words_[w]; }

    // Clears every bit.
    void clear() {
        if (size_ > 0) std::fill(words_.begin() + first_word(), words_.begin() + last_word() + 1, 0);
        first_ = std::numeric_limits<std::int32_t>::max();
        last_ = -1;
        size_ = 0;
    }

private:
    std::vector<std::uint64_t> words_;
    std::int32_t first_ = std::numeric_limits<std::int32_t>::max();
    std::int32_t last_ = -1;
    std::size_t size_ = 0;
};

// The set bits of `word`, counted in registers: without -mpopcnt the
// compiler's own popcount is a library call.
inline int bit_count(std::uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int>((word * 0x0101010101010101u) >> 56);
}

// bit_count in the processor's popcnt instruction, which the compiler is not
// told of: only for a processor_has_popcount() processor. Elsewhere it is
// bit_count itself.
inline int hardware_bit_count(std::uint64_t word) {
#if defined(FLOODSUM_X86_64) && (defined(__GNUC__) || defined(__clang__))
    std::uint64_t count;
    __asm__("popcnt %1, %0" : "=r"(count) : "r"(word) : "cc");
    return static_cast<int>(count);
#elif defined(FLOODSUM_X86_64) && defined(_MSC_VER)
    return static_cast<int>(__popcnt64(word));
#else
    return bit_count(word);
#endif
}

// The index of the lowest set bit of a word that has one.
inline int lowest_bit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(word);
#else
    return bit_count((word & (~word + 1)) - 1);
#endif
}

}  // namespace floodsum
