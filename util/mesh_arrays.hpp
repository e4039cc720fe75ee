// The caller's mesh as every part of floodsum reads it: the arrays in place,
// column-major as a host holds them, in the classes the caller holds, each
// with its count beside it. Nothing is copied; the arrays must outlive the
// calls that read them.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "util/arrays.hpp"

namespace floodsum {

// Every part of floodsum reads the counts as n >= 0 and m >= 0; a host
// makes its mesh_arrays with make_mesh_arrays, which checks them.
struct mesh_arrays {
    real_array vertices;  // 3 x n: x, y, z per vertex
    std::int32_t n = 0;   // vertices
    corner_array triangles{static_cast<const double*>(nullptr)};  // 3 x m (see corner_vertex)
    std::int32_t m = 0;   // triangles
    real_array normals;   // 3 x n
};

// The mesh of n vertices and m triangles in these arrays; `normals` may be
// left a null pointer for the calls that read none. Reads no array.
// Throws std::invalid_argument when n or m is negative.
inline mesh_arrays make_mesh_arrays(real_array vertices, std::int32_t n, corner_array triangles,
                                    std::int32_t m, real_array normals = {}) {
    if (n < 0) throw std::invalid_argument("make_mesh_arrays(): the vertex count is negative.");
    if (m < 0) throw std::invalid_argument("make_mesh_arrays(): the triangle count is negative.");
    return mesh_arrays{vertices, n, triangles, m, normals};
}

}  // namespace floodsum
