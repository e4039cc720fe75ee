#include "mesh/row_strip.hpp"

#include <algorithm>

#include "util/processor.hpp"

#if defined(FLOODSUM_X86_64)
#include <immintrin.h>
#endif

namespace floodsum {

namespace {

// Insertion sort for short rows: on a local numbering a row comes nearly
// sorted, and its branches are then well predicted.
void sort_row(std::int32_t* first, std::int32_t* last) {
    if (last - first < 2) return;
    if (last - first > 32) {
        std::sort(first, last);
        return;
    }
    for (std::int32_t* i = first + 1; i < last; ++i) {
        const std::int32_t value = *i;
        std::int32_t* j = i;
        for (; j > first && *(j - 1) > value; --j) *j = *(j - 1);
        *j = value;
    }
}

}  // namespace

std::size_t strip_row(std::int32_t* first, std::int32_t* last, std::int32_t self) {
    sort_row(first, last);
    std::int32_t* kept = first;
    for (std::int32_t* e = first; e < last; ++e)
        if (*e != self && (kept == first || *e != *(kept - 1))) *kept++ = *e;
    return static_cast<std::size_t>(kept - first);
}

#if defined(FLOODSUM_X86_64)

namespace {

// For each mask of 8 lanes, the lanes it sets in ascending order (the rest
// lane 0), and how many it sets: what packs a register's kept lanes to its
// front.
struct lane_picks {
    alignas(32) std::int32_t lanes[256][8];
    std::int32_t counts[256];
};

constexpr lane_picks make_lane_picks() {
    lane_picks picks{};
    for (int mask = 0; mask < 256; ++mask) {
        int count = 0;
        for (int lane = 0; lane < 8; ++lane)
            if ((mask >> lane) & 1) picks.lanes[mask][count++] = lane;
        picks.counts[mask] = count;
    }
    return picks;
}

constexpr lane_picks picks = make_lane_picks();

// One layer of a sorting network over the 8 lanes: each lane meets the
// lane `partner` names (a shuffle of each 128-bit half, by immediate) and
// keeps the larger of the two where `upper` has its bit, else the smaller.
template <int partner, int upper>
FLOODSUM_TARGET_AVX2 inline __m256i half_layer(__m256i v) {
    const __m256i other = _mm256_shuffle_epi32(v, partner);
    return _mm256_blend_epi32(_mm256_min_epi32(v, other), _mm256_max_epi32(v, other), upper);
}

// The same with lane i meeting lane 7 - i.
FLOODSUM_TARGET_AVX2 inline __m256i mirror_layer(__m256i v) {
    const __m256i other = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    return _mm256_blend_epi32(_mm256_min_epi32(v, other), _mm256_max_epi32(v, other), 0xF0);
}

// The same with lane i meeting lane i +- 4.
FLOODSUM_TARGET_AVX2 inline __m256i halves_layer(__m256i v) {
    const __m256i other = _mm256_permute2x128_si256(v, v, 1);
    return _mm256_blend_epi32(_mm256_min_epi32(v, other), _mm256_max_epi32(v, other), 0xF0);
}

// Neighbouring lanes (0, 1), (2, 3), ...; lanes two apart (0, 2), (1, 3),
// ...; and each four lanes' mirror (0, 3), (1, 2), ...
constexpr int pairs = 0xB1, pairs_upper = 0xAA;
constexpr int twos = 0x4E, fours_mirror = 0x1B, twos_upper = 0xCC;

// Sorts the 8 lanes ascending (bitonic: pairs, then fours, then all 8).
// Only shuffles within a half but for one layer, as the layers wait on
// each other: what bounds a row is this chain.
FLOODSUM_TARGET_AVX2 inline __m256i sort_lanes(__m256i v) {
    v = half_layer<pairs, pairs_upper>(v);
    v = half_layer<fours_mirror, twos_upper>(v);
    v = half_layer<pairs, pairs_upper>(v);
    v = mirror_layer(v);
    v = half_layer<twos, twos_upper>(v);
    return half_layer<pairs, pairs_upper>(v);
}

// Sorts 8 lanes that rise and then fall (or fall and then rise).
FLOODSUM_TARGET_AVX2 inline __m256i sort_bitonic_lanes(__m256i v) {
    v = halves_layer(v);
    v = half_layer<twos, twos_upper>(v);
    return half_layer<pairs, pairs_upper>(v);
}

// Lanes to drop in a sorted register: a repeat of the lane before (of
// `before` for lane 0), the row's own vertex, or the padding.
FLOODSUM_TARGET_AVX2 inline __m256i dropped_lanes(__m256i sorted, __m256i before, __m256i self,
                                                  __m256i padding) {
    const __m256i previous = _mm256_blend_epi32(
        _mm256_permutevar8x32_epi32(sorted, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)), before, 1);
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(sorted, previous), _mm256_cmpeq_epi32(sorted, self)),
                           _mm256_cmpeq_epi32(sorted, padding));
}

FLOODSUM_TARGET_AVX2 inline int kept_mask(__m256i dropped) {
    return ~_mm256_movemask_ps(_mm256_castsi256_ps(dropped)) & 0xFF;
}

FLOODSUM_TARGET_AVX2 inline __m256i packed(__m256i v, int kept) {
    return _mm256_permutevar8x32_epi32(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(picks.lanes[kept])));
}

}  // namespace

// The row in two registers, padded with INT32_MAX (which no index equals):
// each sorted, the second reversed and merged into the first by a min and
// a max (8 smallest, 8 largest, each rising then falling), those two
// sorted; then each register's kept lanes packed to its front and stored.
FLOODSUM_TARGET_AVX2 std::size_t strip_row_avx2(std::int32_t* first, std::int32_t* last, std::int32_t self) {
    const std::ptrdiff_t count = last - first;
    if (count < 2 || count > 16) return strip_row(first, last, self);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i padding = _mm256_set1_epi32(INT32_MAX);
    // Masked lanes are neither read nor faulted on.
    const __m256i in_low = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)), lane);
    const __m256i in_high = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count) - 8), lane);
    __m256i low = _mm256_blendv_epi8(padding, _mm256_maskload_epi32(reinterpret_cast<const int*>(first), in_low), in_low);
    __m256i high =
        _mm256_blendv_epi8(padding, _mm256_maskload_epi32(reinterpret_cast<const int*>(first + 8), in_high), in_high);
    low = sort_lanes(low);
    high = _mm256_permutevar8x32_epi32(sort_lanes(high), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    const __m256i smaller = _mm256_min_epi32(low, high);
    high = sort_bitonic_lanes(_mm256_max_epi32(low, high));
    low = sort_bitonic_lanes(smaller);

    const __m256i self_lanes = _mm256_set1_epi32(self);
    const int kept_low = kept_mask(dropped_lanes(low, _mm256_set1_epi32(-1), self_lanes, padding));
    const int kept_high =
        kept_mask(dropped_lanes(high, _mm256_permutevar8x32_epi32(low, _mm256_set1_epi32(7)), self_lanes, padding));
    const __m256i low_kept = packed(low, kept_low), high_kept = packed(high, kept_high);
    const std::ptrdiff_t after_low = picks.counts[kept_low];
    const std::ptrdiff_t kept = after_low + picks.counts[kept_high];
    if (after_low + 8 <= count) {
        // Both stores fall inside the row, the second over the first's tail.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first), low_kept);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + after_low), high_kept);
    } else {
        alignas(32) std::int32_t row[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(row), low_kept);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + after_low), high_kept);
        std::copy(row, row + kept, first);
    }
    return static_cast<std::size_t>(kept);
}

bool strip_row_avx2_runs_here() {
    static const bool has_avx2 = processor_has_avx2();
    return has_avx2;
}

#else

std::size_t strip_row_avx2(std::int32_t* first, std::int32_t* last, std::int32_t self) {
    return strip_row(first, last, self);
}

bool strip_row_avx2_runs_here() { return false; }

#endif  // FLOODSUM_X86_64

}  // namespace floodsum
