// A position or a normal: three doubles.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace floodsum {

struct point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Vertex v of 3 x n values (column-major, x, y, z per column), as the
// doubles the flood reads.
template <class T>
point point_at(const T* values, std::int32_t v) {
    const T* p = values + 3 * static_cast<std::size_t>(v);
    return point{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

// Whether all three coordinates of p are finite (no NaN, no infinity).
inline bool is_finite_point(const point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace floodsum
