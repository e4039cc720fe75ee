// The two gates a neighbour w must pass to join the patch of seed s, written
// once for every algorithm that must agree with the flood bit for bit (the
// flood itself and the tiler). Each operation is rounded to double on its
// own: every target is compiled without floating-point contraction, so no
// multiply and add are fused, and the sums are formed in the order written.
// A test oracle keeps an independent copy on purpose.
#pragma once

namespace floodsum {

// ((s.x - w.x)^2 + (s.y - w.y)^2) + (s.z - w.z)^2, in that order. Takes any
// two records with double members x, y, z (a position of s, then of w).
template <class seed_point, class other_point>
inline double squared_distance(const seed_point& s, const other_point& w) {
    const double dx = s.x - w.x;
    const double dy = s.y - w.y;
    const double dz = s.z - w.z;
    return (dx * dx + dy * dy) + dz * dz;
}

// (nw.y * ns.y + nw.x * ns.x) + nw.z * ns.z, in that order: the normal of the
// neighbour w first in each product, then the seed's.
template <class other_normal, class seed_normal>
inline double normal_dot(const other_normal& nw, const seed_normal& ns) {
    return (nw.y * ns.y + nw.x * ns.x) + nw.z * ns.z;
}

// The distance gate: d2 not greater than max_dist^2. A NaN d2 passes (a
// position holding NaN), and so does every d2 when r2 is NaN or infinite.
inline bool passes_distance_gate(double d2, double r2) { return !(d2 > r2); }

// The normal gate: strictly greater than dot_thresh. A NaN dot or a NaN
// threshold fails.
inline bool passes_normal_gate(double dot, double dot_thresh) { return dot > dot_thresh; }

}  // namespace floodsum
