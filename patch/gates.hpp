// The two gates a neighbour w must pass to join the patch of seed s, written
// once for every algorithm that must agree with the flood bit for bit (the
// flood itself and the tiler), and the tiler's test of the distance gate
// against a whole box of seeds at once. Each operation is rounded to double
// on its own: every target is compiled without floating-point contraction,
// so no multiply and add are fused, and the sums are formed in the order
// written. A test oracle keeps an independent copy on purpose.
//
// Why every build, platform and thread count gives the same bits: these
// values are the only arithmetic of a gate, each seed's patch is walked
// breadth-first with every ring in the caller's ascending vertex order (also
// where the flood runs in a spatial order of its own) and its areas added in
// that order, and one thread makes each seed's sum.
//
// Why a call on a tile gives each of its seeds the bits of the call on the
// whole mesh (the tiles of tile/tiles.hpp, the tile entries of every host):
// - A seed's sum is its patch's areas added from +0.0 in breadth-first
//   order, each ring walked in ascending order of the caller's indices, and
//   a neighbour joins by the gates against the seed alone (see
//   compute_patch_areas): the bits depend only on which vertices the patch
//   holds, their rings' order and their areas.
// - A tile holds, with every one of its triangles, every vertex that the
//   flood of one of its seeds can admit: a vertex failing the distance gate
//   against the nearest point of the seeds' box (box_distance2 below) fails
//   it against every seed of the box, rounding and all, so the tiler may
//   stop there; the tile of seeds with a coordinate that is not finite
//   holds their patches, flooded with these same gates.
// - So every admitted vertex's ring in the tile lists the same vertices as
//   in the mesh, and the tile numbers them in the mesh's ascending order:
//   the walk meets them in the same order, the same gates decide, and the
//   same areas are added in the same order. A vertex the tile leaves out is
//   one no patch of its seeds reaches.
// - A plan with r2 NaN or infinite, or whose every pair of finite positions
//   passes the gate (box_diagonal2), is whole: one plain call.
#pragma once

#include "mesh/box.hpp"
#include "mesh/point.hpp"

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

// A lower bound of squared_distance(s, w) over every point s of the box `b`
// (of finite corners), computed as the flood computes it: the squared
// distance between w and the point c of `b` nearest to it, each coordinate
// of w clamped into the box, with c in the seed's place.
//
// Why no seed s of `b` gives the flood a smaller value, so that a w failing
// passes_distance_gate(box_distance2(b, w), r2) fails the gate for every
// seed of the box, in doubles as well as in exact arithmetic:
// - On each axis |c - w| <= |s - w| exactly, as c lies between s and w or
//   at w. Rounding to nearest is monotone and symmetric, so the rounded
//   differences keep that order in magnitude, and so do their rounded
//   squares; sums of non-negative terms, rounded, are monotone in each
//   term. Hence box_distance2(b, w) <= squared_distance(s, w).
// - Differences whose squares underflow to 0 do so for c first: what then
//   passes for s passes for c.
// - A coordinate of w that is infinite makes both infinite, and both fail
//   against a finite r2 (a plan is whole for any other).
// - A coordinate of w that is NaN makes both NaN, and NaN passes the gate
//   (NaN > r2 is false), for c as for every seed: chains of NaN positions
//   are followed however far they lead.
// Seeds with a coordinate that is not finite belong in no such box.
//
// The tiles of floodsum.dask are cut without a walk over the mesh, whose
// chunks lie on many machines: a tile of the finite seeds in the box `b`
// takes in every vertex w for which
//   passes_distance_gate(box_distance2(b, w), r2)
// holds on its own, whatever its neighbours (tile/halo.hpp), every
// triangle with a corner among those, and those triangles' other corners,
// in the whole mesh's vertex order; the corners not taken in may be given
// infinite positions. Why every seed s of the box still gets the bits of
// the whole call:
// - Its patch lies among the vertices taken in. s is in `b`. Every other
//   vertex the flood admits for s passes the distance gate for s, so it
//   passes the box test by the bound above (a NaN position passes both).
// - No ring the flood of s reads changes. It reads only the rings of
//   vertices of its patch; each of those comes with every triangle it has,
//   so its neighbours are the same set, and the tile's vertices keep the
//   whole mesh's order, so they are listed in the same ascending order.
//   The vertices and triangles left out are in no such ring.
// - Every neighbour that was not taken in is rejected at the same point of
//   the walk in both: in the mesh it fails the box test, so it fails the
//   distance gate for s; in the tile its infinite position, less the
//   finite one of s, squares to infinity, above any r2 a cut plan has.
// So the same vertices leave the queue in the same order and their areas
// are added in the same order. r2 is finite, or the plan is whole.
//
// Their seeds at non-finite positions get a tile that holds every vertex
// passing both gates for one of them that is reached from them through
// such vertices, with every triangle of those and its corners (at their
// own positions). The patch of a seed s is s and vertices that pass both
// gates for s, each reached through others of them, so it lies within,
// every ring of it complete, and is walked as in the whole mesh.
inline double box_distance2(const box& b, const point& w) {
    const double p[3] = {w.x, w.y, w.z};
    double square[3];
    for (int a = 0; a < 3; ++a) {
        const double nearest = p[a] < b.lo[a] ? b.lo[a] : (p[a] > b.hi[a] ? b.hi[a] : p[a]);
        const double d = nearest - p[a];
        square[a] = d * d;
    }
    return (square[0] + square[1]) + square[2];
}

// An upper bound of squared_distance(s, w) over every pair of points s, w
// of the box `b`: the same computation between its two far corners (each
// |s - w| <= hi - lo, and rounding is monotone, as above). When even this
// passes the distance gate, every finite position passes it for every
// finite seed.
inline double box_diagonal2(const box& b) {
    double square[3];
    for (int a = 0; a < 3; ++a) {
        const double d = b.hi[a] - b.lo[a];
        square[a] = d * d;
    }
    return (square[0] + square[1]) + square[2];
}

}  // namespace floodsum
