// Where the flood reads a vertex's position and normal: records of its own,
// made by preparation, or the caller's two 3 x n columns of doubles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/compiler_hints.hpp"

namespace floodsum {

// Three doubles that a new table leaves unwritten (unlike `point`, whose
// members start at zero), so that the workers filling the table are the
// first to touch its memory.
struct flood_point {
    double x, y, z;
};

// A vertex as the flood reads it: position, then normal (used as given,
// not normalised), in one record.
struct patch_vertex {
    flood_point position;
    flood_point normal;
};

// Where the flood reads a vertex's position and normal: its own records,
// in the flood's numbering, or the caller's two 3 x n arrays of doubles,
// read in place. prefetch(w) asks for what position(w) and normal(w) read.
struct record_source {
    const patch_vertex* records;
    const flood_point& position(std::int32_t w) const { return records[w].position; }
    const flood_point& normal(std::int32_t w) const { return records[w].normal; }
    void prefetch(std::int32_t w) const { floodsum::prefetch(records + w); }
};

struct column_source {
    const double* positions;
    const double* normals;
    flood_point position(std::int32_t w) const { return column(positions, w); }
    flood_point normal(std::int32_t w) const { return column(normals, w); }
    void prefetch(std::int32_t w) const {
        floodsum::prefetch(positions + 3 * static_cast<std::size_t>(w));
        floodsum::prefetch(normals + 3 * static_cast<std::size_t>(w));
    }
    static flood_point column(const double* values, std::int32_t w) {
        const double* const v = values + 3 * static_cast<std::size_t>(w);
        return flood_point{v[0], v[1], v[2]};
    }
};

}  // namespace floodsum
