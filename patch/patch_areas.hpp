// Per-vertex patch areas: from the raw column-major arrays a caller holds to
// one summed area per vertex. Knows nothing of any host.
#pragma once

#include <cstdint>
#include <vector>

#include "../mesh/mesh.hpp"

namespace floodsum {

struct patch_input {
    std::vector<point> positions;  // vertex i is column i of the vertex data
    std::vector<point> normals;    // used as given, not normalised
    floodsum::mesh mesh;
    ring_table rings;              // mesh.build_ring_table()
};

// Builds the input of compute_patch_areas.
//   vertex_data, normal_data: 3 x n doubles, column-major (x, y, z per column)
//   triangle_data: 3 x m doubles, column-major, one-based vertex numbers;
//     a corner is (value - 1.0) truncated toward zero
//   n, m: counts; m <= 0 means no triangles, n < 0 is taken as 0
//   threads: threads that may share the work, the calling one among them
// Reads exactly 3n + 3m + 3n doubles.
// Throws std::out_of_range("invalid vector<T> subscript") when a corner names
// no vertex (below 1, at least n + 1, not a number, infinite or beyond the
// 32-bit range); std::bad_alloc when memory runs out.
patch_input prepare_patch_input(const double* vertex_data, std::int32_t n,
                                const double* triangle_data, std::int32_t m,
                                const double* normal_data, unsigned threads = 1);

// Summed area of every vertex's patch, written to out[0 .. n), n being
// input.positions.size(); reads area_data[0 .. n).
// The patch of seed s is s and every vertex joined to it by a chain of mesh
// neighbours each of which passes two gates against s itself:
//   ((ps.x-pw.x)^2 + (ps.y-pw.y)^2) + (ps.z-pw.z)^2 <= max_dist^2, and
//   (nw.y*ns.y + nw.x*ns.x) + nw.z*ns.z > dot_thresh.
// Areas are added to +0.0 in breadth-first order (neighbours ascending), so
// the bits of every sum are fixed, whatever `threads` is.
// Writes "<s*100/n>%" and std::endl to std::cout for s = 0, 1000, 2000, ...,
// in order, from the calling thread.
// threads: workers to use, the calling thread among them (0 means 1).
// chunk_seeds: seeds a worker claims at a time; 0 chooses it and starts no
// more workers than the call can keep busy, while a given size starts one
// for every chunk, up to `threads`.
// Throws std::bad_alloc when memory runs out (also from a worker, after all
// workers have stopped); `out` is then partly written. Throws
// std::invalid_argument, writing nothing, when the input's positions, normals
// and rings differ in size.
void compute_patch_areas(const patch_input& input, const double* area_data,
                         double dot_thresh, double max_dist, double* out,
                         unsigned threads, std::int32_t chunk_seeds = 0);

}  // namespace floodsum
