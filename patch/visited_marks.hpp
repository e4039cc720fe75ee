// The visited marks of one flood worker: what tells it, during a seed's
// walk, which vertices it has met already, and how they are cleared for
// the next seed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "util/compiler_hints.hpp"

namespace floodsum {

// A worker's visited marks as one bit per vertex (n / 8 bytes): the marks
// a seed set are cleared, after it, through its list of vertices met.
class visited_bits {
public:
    static constexpr bool cleared_through_met = true;
    static constexpr bool cleared_by_range = false;
    static constexpr bool lists_outside_only = false;
    explicit visited_bits(std::size_t n) : words_((n + 63) / 64, 0) {}

    struct marks {
        std::uint64_t* words;
        // Marks w; true if it was not marked yet.
        bool mark(std::int32_t w) const {
            std::uint64_t& word = words[static_cast<std::size_t>(w) >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (w & 63);
            if (word & bit) return false;
            word |= bit;
            return true;
        }
    };
    marks start_seed(std::int32_t) { return marks{words_.data()}; }
    void end_seed(const std::int32_t* met, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            words_[static_cast<std::size_t>(met[i]) >> 6] &= ~(std::uint64_t{1} << (met[i] & 63));
    }

private:
    std::vector<std::uint64_t> words_;
};

// A worker's visited marks as a stamp per vertex (n * sizeof(stamp_type)
// bytes): vertex w is marked for the current seed when its stamp equals
// the seed's, so nothing is cleared after a seed. When the seeds' stamps
// wrap around, the stamps are set back to 0 once: all n of them, or, with
// `by_range`, only those from the lowest to the highest vertex any seed
// has marked since they last were. The walk then reports each seed's
// range (end_seed), which costs a little per vertex admitted; on a large
// mesh, whose worker's seeds lie in a few neighbourhoods of a local
// numbering, clearing all n stamps every 65535 seeds would cost O(n^2).
template <class stamp_type, bool by_range>
class visited_stamps {
public:
    static constexpr bool cleared_through_met = false;
    static constexpr bool cleared_by_range = by_range;
    static constexpr bool lists_outside_only = false;
    explicit visited_stamps(std::size_t n) : stamps_(n, 0) {}

    struct marks {
        stamp_type* stamps;
        stamp_type seed;
        bool mark(std::int32_t w) const {
            if (stamps[w] == seed) return false;
            // Most vertices a walk meets are marked already. Given the
            // same w, the compiler computes the stamp's address ahead of
            // the test, to share it with this store, and 2w with the
            // position's 3w: instructions that every marked vertex pays.
            stamps[opaque(w)] = seed;
            return true;
        }
    };
    marks start_seed(std::int32_t) {
        seed_ = static_cast<stamp_type>(seed_ + 1);
        if (seed_ == 0) {
            if (!by_range)
                std::fill(stamps_.begin(), stamps_.end(), stamp_type{0});
            else if (marked_lo_ <= marked_hi_)
                std::fill(stamps_.begin() + marked_lo_, stamps_.begin() + marked_hi_ + 1, stamp_type{0});
            marked_lo_ = std::numeric_limits<std::int32_t>::max();
            marked_hi_ = -1;
            seed_ = 1;
        }
        return marks{stamps_.data(), seed_};
    }
    // Every vertex the seed marked lies in [lo, hi].
    void end_seed(std::int32_t lo, std::int32_t hi) {
        marked_lo_ = std::min(marked_lo_, lo);
        marked_hi_ = std::max(marked_hi_, hi);
    }

private:
    std::vector<stamp_type> stamps_;
    stamp_type seed_ = 0;
    std::int32_t marked_lo_ = std::numeric_limits<std::int32_t>::max();
    std::int32_t marked_hi_ = -1;
};

// A worker's visited marks as 16-bit stamps in a window of 2^15 slots that
// moves with the seed, and a bit per vertex for the rest (n / 8 bytes + 64
// KB): vertex w is in the window of seed s when s - 2^14 <= w < s + 2^14
// (its slot w mod 2^15, which no other vertex of that window has), and
// marked when its slot holds the seed's stamp. Outside it, the bits are set
// and, through the list of the vertices marked there, cleared after the
// seed. On a numbering that keeps a patch's vertices near its seed, nearly
// every mark is a stamp in a block that stays in the cache, whatever n, and
// nothing is cleared; the stamps wrap around every 65535 seeds, and then
// the window's slots alone are set back to 0.
class visited_window {
public:
    static constexpr bool cleared_through_met = true;
    static constexpr bool cleared_by_range = false;
    static constexpr bool lists_outside_only = true;
    static constexpr std::uint32_t slots = std::uint32_t{1} << 15;
    // A vertex within `near` of its seed whose ring lies within `near` of
    // it (ring_table::near_rings) meets only vertices inside the seed's
    // window.
    static constexpr std::uint32_t near = slots / 4;
    explicit visited_window(std::size_t n) : stamps_(slots, 0), bits_(n) {}

    struct marks {
        std::uint16_t* stamps;
        visited_bits::marks bits;
        std::uint32_t low;  // the window's first vertex, modulo 2^32
        std::uint16_t seed;
        // Whether w is marked with a bit, outside the window.
        bool outside(std::int32_t w) const { return static_cast<std::uint32_t>(w) - low >= slots; }
        bool mark(std::int32_t w) const {
            if (outside(w)) return bits.mark(w);
            std::uint16_t& stamp = stamps[static_cast<std::uint32_t>(w) & (slots - 1)];
            if (stamp == seed) return false;
            stamp = seed;
            return true;
        }
        // Marks w, which lies inside the window, without a branch; 1 if it
        // was not marked yet, else 0.
        std::size_t mark_inside(std::int32_t w) const {
            std::uint16_t& stamp = stamps[static_cast<std::uint32_t>(w) & (slots - 1)];
            const std::size_t fresh = stamp != seed;
            stamp = seed;
            return fresh;
        }
    };
    marks start_seed(std::int32_t s) {
        seed_ = static_cast<std::uint16_t>(seed_ + 1);
        if (seed_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), std::uint16_t{0});
            seed_ = 1;
        }
        return marks{stamps_.data(), bits_.start_seed(s), static_cast<std::uint32_t>(s) - slots / 2, seed_};
    }
    // Clears the bits of the vertices listed outside the window.
    void end_seed(const std::int32_t* met, std::size_t count) { bits_.end_seed(met, count); }

private:
    std::vector<std::uint16_t> stamps_;
    visited_bits bits_;
    std::uint16_t seed_ = 0;
};

// The stamps the flood uses where memory allows them (see compute_patch_areas).
using visited_stamps16 = visited_stamps<std::uint16_t, false>;
using visited_stamps16_by_range = visited_stamps<std::uint16_t, true>;

}  // namespace floodsum
