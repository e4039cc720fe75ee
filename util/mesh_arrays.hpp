// The caller's mesh as every part of floodsum reads it: the arrays in place,
// column-major as a host holds them, in the classes the caller holds, each
// with its count beside it. Nothing is copied; the arrays must outlive the
// calls that read them.
#pragma once

#include <cstdint>

#include "util/arrays.hpp"

namespace floodsum {

struct mesh_arrays {
    real_array vertices;  // 3 x n: x, y, z per vertex
    std::int32_t n = 0;   // vertices; n < 0 counts as 0
    corner_array triangles{static_cast<const double*>(nullptr)};  // 3 x m (see corner_vertex)
    std::int32_t m = 0;   // triangles; m <= 0 means none
    real_array normals;   // 3 x n
};

}  // namespace floodsum
