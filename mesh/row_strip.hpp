// A row of candidate neighbours made into a ring: sorted, each neighbour
// once, without the row's own vertex.
#pragma once

#include <cstddef>
#include <cstdint>

namespace floodsum {

// Sorts the values [first, last) ascending, keeps each once and drops every
// `self`; the kept values are left at first, in order. Returns how many.
// Values and self are vertex indices: 0 <= value < INT32_MAX.
std::size_t strip_row(std::int32_t* first, std::int32_t* last, std::int32_t self);

// The same, sorted in AVX2 lanes without a branch for rows of at most 16
// values (longer rows by strip_row). Writes no more than the row. Call it
// only where strip_row_avx2_runs_here() (on an x86-64 build; elsewhere it
// is strip_row).
std::size_t strip_row_avx2(std::int32_t* first, std::int32_t* last, std::int32_t self);

// True where the processor and its system run AVX2.
bool strip_row_avx2_runs_here();

}  // namespace floodsum
