// The triangle mesh: a vertex table whose entries list the triangles that
// touch them, a triangle table with corners and unit normals, and the
// neighbourhood queries the patch flood walks on.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/point.hpp"

namespace floodsum {

struct vertex {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // Number of triangle corners naming this vertex; always triangles.size().
    std::uint64_t triangle_count = 0;
    // Incident triangles in the order they were added; a triangle naming
    // this vertex at two or three corners stands here two or three times.
    std::vector<std::int32_t> triangles;
};

struct triangle {
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    // Unit normal of (b - a) x (c - a), or (0, 0, 0) when that cross
    // product has length exactly zero.
    point normal;
};

class mesh {
public:
    std::vector<vertex> vertices;
    std::vector<triangle> triangles;

    // Makes the vertex table one vertex per element of `points`, at that
    // position, with no incident triangles. Meant for a new mesh: calling it
    // on a mesh that already holds triangles throws std::logic_error and
    // changes nothing, since their vertices' lists would be lost.
    void set_vertices(const std::vector<point>& points);

    // Appends the triangle (a, b, c), zero-based vertex indices, computes its
    // normal and records it in the lists of a, then b, then c.
    // Throws bad_corner_error (util/errors.hpp) when a corner is not a
    // vertex; the mesh is then unchanged.
    void add_triangle(std::int32_t a, std::int32_t b, std::int32_t c);

    // Appends the triangles (corners[3t], corners[3t + 1], corners[3t + 2]),
    // t = 0, 1, ..., leaving the mesh exactly as that many add_triangle calls
    // in that order would; the work is shared among `threads` threads (the
    // calling one among them).
    // Throws bad_corner_error when a corner is not a vertex,
    // std::invalid_argument when corners.size() is not a multiple of 3,
    // std::bad_alloc when memory runs out: the mesh is then unchanged (none of the triangles is added, not even those before the
    // first bad one).
    void add_triangles(const std::vector<std::int32_t>& corners, unsigned threads = 1);

    // Lists every vertex reachable from `start` in 1..`steps` steps, a step
    // going between two corners of one triangle: ascending, without repeats,
    // `start` itself never listed. Replaces the contents of `out` and returns
    // its new size. Costs what the visited part of the mesh costs, not the
    // size of the vertex table.
    // Throws std::invalid_argument("mesh::get_vertex_ring(): steps must be
    // >= 1.") if steps < 1, std::out_of_range with subscript_error_text
    // (util/errors.hpp) if `start` is not a vertex; `out` is then left as
    // it was.
    std::uint64_t get_vertex_ring(std::uint64_t start, std::int32_t steps,
                                  std::vector<std::uint64_t>& out) const;
};

}  // namespace floodsum
