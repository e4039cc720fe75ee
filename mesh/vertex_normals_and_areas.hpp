// One unit normal and one area per vertex of a triangle mesh, from the
// caller's arrays read in place: what floodsum's normals and areas
// arguments are usually made of.
#pragma once

#include <cstdint>

#include "util/mesh_arrays.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

// The normal and the area of each of the mesh's n vertices over its m
// triangles (see mesh_arrays; floats are read as the doubles they convert
// to exactly, and the mesh's normals are not read).
//   normals_out: room for 3 x n doubles, column-major; areas_out: n doubles
//   run: the threads that may share the work and the stop check (small
//     meshes run on the calling thread alone); the bits do not depend on it.
// Triangle t with corners a, b, c has the face vector f = (b - a) x (c - a),
// computed as (u.y*w.z - u.z*w.y, u.z*w.x - u.x*w.z, u.x*w.y - u.y*w.x) for
// u = b - a, w = c - a, and the share (sqrt((f.x^2 + f.y^2) + f.z^2) / 2) / 3,
// a third of its area. A vertex's face sum S and area are added up from
// +0.0 corner by corner: first the sum over the triangles naming it at
// corner a, then at corner b, then at corner c, each of these three taken
// from +0.0 in ascending triangle order and added to the running total as a
// whole (a triangle naming the vertex at two corners counts twice). The
// normal is S / |S|, |S| = sqrt((S.x^2 + S.y^2) + S.z^2), and S itself
// (zero) where |S| is zero. The area is the summed shares. An isolated
// vertex gets a zero normal and a zero area.
// Reads exactly 3n + 3m values.
// Throws bad_corner_error ("invalid vector<T> subscript") when a corner
// names no vertex, before anything is written; std::bad_alloc when memory
// runs out and stopped_error when the stop check asks for it (the outputs
// may then be partly written). Nothing is left allocated after any of them.
void compute_vertex_normals_and_areas(const mesh_arrays& mesh, double* normals_out, double* areas_out,
                                      const run_options& run = {});

}  // namespace floodsum
