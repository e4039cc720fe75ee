// floodsum's six mesh arguments: their checks in a fixed order, each with
// its identifier and message, and the readers that hand the core each array
// in the class the caller holds it in. Only code in host/ includes this
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "host/entry.hpp"
#include "mex.h"
#include "util/arrays.hpp"
#include "util/mesh_arrays.hpp"

namespace floodsum_host {

// The arguments' names, in their order, as the error messages give them.
inline const char* const argument_names[6] = {"vertices", "triangles", "normals",
                                              "areas",    "dot_thresh", "max_dist"};

// Whether `a` holds real values in full storage: neither complex nor sparse.
inline bool is_real_full(const mxArray* a) { return !mxIsComplex(a) && !mxIsSparse(a); }

// Positions, normals, areas and thresholds: double or single.
inline bool is_real_array(const mxArray* a) {
    const mxClassID kind = mxGetClassID(a);
    return (kind == mxDOUBLE_CLASS || kind == mxSINGLE_CLASS) && is_real_full(a);
}

// Triangle corners: double or any integer class.
inline bool is_corner_array(const mxArray* a) {
    switch (mxGetClassID(a)) {
        case mxDOUBLE_CLASS:
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS:
            return is_real_full(a);
        default:
            return false;
    }
}

// An array that passed is_real_array, read in place.
inline floodsum::real_array real_data(const mxArray* a) {
    if (mxGetClassID(a) == mxSINGLE_CLASS) return static_cast<const float*>(mxGetData(a));
    return static_cast<const double*>(mxGetData(a));
}

// The first element of a non-empty array that passed is_real_array.
inline double first_value(const mxArray* a) {
    return std::visit([](auto values) { return static_cast<double>(values[0]); }, real_data(a));
}

// An array that passed is_corner_array, read in place; corners count from 1.
inline floodsum::corner_array corner_data(const mxArray* a) {
    const void* data = mxGetData(a);
    switch (mxGetClassID(a)) {
        case mxINT8_CLASS: return floodsum::corner_array(static_cast<const std::int8_t*>(data));
        case mxUINT8_CLASS: return floodsum::corner_array(static_cast<const std::uint8_t*>(data));
        case mxINT16_CLASS: return floodsum::corner_array(static_cast<const std::int16_t*>(data));
        case mxUINT16_CLASS: return floodsum::corner_array(static_cast<const std::uint16_t*>(data));
        case mxINT32_CLASS: return floodsum::corner_array(static_cast<const std::int32_t*>(data));
        case mxUINT32_CLASS: return floodsum::corner_array(static_cast<const std::uint32_t*>(data));
        case mxINT64_CLASS: return floodsum::corner_array(static_cast<const std::int64_t*>(data));
        case mxUINT64_CLASS: return floodsum::corner_array(static_cast<const std::uint64_t*>(data));
        default: return floodsum::corner_array(static_cast<const double*>(data));
    }
}

// floodsum's six mesh arguments, checked and ready for the core.
struct mesh_arguments {
    floodsum::mesh_arrays mesh;  // vertices, triangles, normals and their counts
    floodsum::real_array areas;
    double dot_thresh = 0.0;
    double max_dist = 0.0;
};

// The checks every entry point that takes a mesh makes, each a step of
// read_mesh_arguments below, in its order: false with `error` set at a
// failure.

// A count of 3 columns of vertices or triangles is taken for a matrix passed
// the wrong way round.
inline bool check_not_transposed(const mxArray* const args[], call_error& error) {
    if (mxGetN(args[0]) == 3) {
        set_error(error, "floodsum:transposedVertices",
                  "It seems like you only have 3 vertices. Please try to transpose the input "
                  "matrix.");
        return false;
    }
    if (mxGetN(args[1]) == 3) {
        set_error(error, "floodsum:transposedTriangles",
                  "It seems like you only have 3 triangles. Please try to transpose the input "
                  "matrix.");
        return false;
    }
    return true;
}

// args[0 .. count) in the classes of floodsum's arguments of those places.
inline bool check_argument_classes(const mxArray* const args[], int count, call_error& error) {
    for (int i = 0; i < count; ++i) {
        if (i == 1 ? !is_corner_array(args[i]) : !is_real_array(args[i])) {
            set_error(error, "floodsum:argumentClass",
                      i == 1 ? "Argument '%s' must be a real, full double or integer array "
                               "(int8 to uint64)."
                             : "Argument '%s' must be a real, full double or single array.",
                      argument_names[i]);
            return false;
        }
    }
    return true;
}

// Vertices 3 x N and triangles 3 x M (any rows when M is 0), N and M within
// int32; on success out.mesh's vertices, n, triangles and m are set.
inline bool read_mesh_shape(const mxArray* const args[], mesh_arguments& out, call_error& error) {
    const std::size_t n = mxGetN(args[0]);
    const std::size_t m = mxGetN(args[1]);
    if (mxGetM(args[0]) != 3) {
        set_error(error, "floodsum:vertexRows",
                  "Argument 'vertices' must be 3 x N: one column (x, y, z) per vertex.");
        return false;
    }
    if (m > 0 && mxGetM(args[1]) != 3) {
        set_error(error, "floodsum:triangleRows",
                  "Argument 'triangles' must be 3 x M: one column of three one-based vertex "
                  "numbers per triangle.");
        return false;
    }
    if (n > static_cast<std::size_t>(INT32_MAX) || m > static_cast<std::size_t>(INT32_MAX)) {
        set_error(error, "floodsum:tooLarge",
                  "Argument '%s' has more than %d columns, the most floodsum can index.",
                  n > static_cast<std::size_t>(INT32_MAX) ? "vertices" : "triangles", INT32_MAX);
        return false;
    }
    out.mesh = floodsum::make_mesh_arrays(real_data(args[0]), static_cast<std::int32_t>(n),
                                          corner_data(args[1]), static_cast<std::int32_t>(m));
    return true;
}

// Checks args[0 .. 1] as floodsum's vertices and triangles, as
// read_mesh_arguments checks them. Returns false with `error` set at the
// first failure, else true with out.mesh's vertices, n, triangles and m
// set.
inline bool read_vertex_arguments(const mxArray* const args[], mesh_arguments& out,
                                  call_error& error) {
    return check_not_transposed(args, error) && check_argument_classes(args, 2, error) &&
           read_mesh_shape(args, out, error);
}

// Checks args[0 .. 5] as floodsum's vertices, triangles, normals, areas,
// dot_thresh and max_dist, in a fixed order, each check before anything it
// protects is read. Returns false with `error` set at the first failure,
// else true with `out` filled. With `shape_known` (a caller whose arrays
// are 3 x N and 3 x M by construction, such as a tile's), 3 vertices or 3
// triangles are taken as they are.
inline bool read_mesh_arguments(const mxArray* const args[], mesh_arguments& out,
                                call_error& error, bool shape_known = false) {
    const std::size_t n = mxGetN(args[0]);
    if (!shape_known && !check_not_transposed(args, error)) return false;
    if (n != mxGetN(args[2])) {
        set_error(error, "floodsum:normalCount", "Each point must be given a normal.");
        return false;
    }
    if (mxGetM(args[2]) != 3) {
        set_error(error, "floodsum:transposedNormals",
                  "It seems like you only have 3 normals. Please try to transpose the input "
                  "matrix.");
        return false;
    }
    if (!check_argument_classes(args, 6, error) || !read_mesh_shape(args, out, error)) return false;
    if (mxGetNumberOfElements(args[3]) != n) {
        set_error(error, "floodsum:areaCount",
                  "Argument 'areas' must hold one value per vertex: %zu values, not %zu.", n,
                  static_cast<std::size_t>(mxGetNumberOfElements(args[3])));
        return false;
    }
    for (int i = 4; i < 6; ++i) {
        if (mxGetNumberOfElements(args[i]) == 0) {
            set_error(error, "floodsum:emptyThreshold",
                      "Argument '%s' must not be empty: give one number.", argument_names[i]);
            return false;
        }
    }
    out.mesh.normals = real_data(args[2]);
    out.areas = real_data(args[3]);
    out.dot_thresh = first_value(args[4]);
    out.max_dist = first_value(args[5]);
    return true;
}

}  // namespace floodsum_host
