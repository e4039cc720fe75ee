// An axis-aligned box of points, grown one point or box at a time.
#pragma once

#include <algorithm>
#include <limits>

#include "mesh/point.hpp"

namespace floodsum {

// Empty until something is added: lo is +infinity and hi -infinity on
// every axis. Coordinates that are NaN leave it unchanged.
struct box {
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};

    void add(const point& p) {
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    void add(const box& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
};

}  // namespace floodsum
