// The Python host's arguments: each checked before anything of it is read,
// every failure raised with the public function's name in front of its
// message ("tiles: areas must ..."), and the checked arrays as the core reads
// them.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/arrays.hpp"
#include "util/mesh_arrays.hpp"

namespace floodsum::python {

namespace py = pybind11;

// The checks of one call of the public function `function`.
struct argument_checks {
    std::string function;

    // Raises `type` with "<function>: <message>".
    [[noreturn]] void fail(PyObject* type, const std::string& message) const;

    // `value` as a numpy array, or ValueError naming `name`.
    py::array as_array(const py::object& value, const char* name) const;

    // ValueError naming `name` unless `a` has shape (count, 3).
    void rows_of_three(const py::array& a, const char* name, const char* count, const char* meaning) const;

    // ValueError naming `name` unless `a` is float64 or float32.
    void real_dtype(const py::array& a, const char* name) const;

    // ValueError unless the triangles `a` have an integer dtype of 1 to 8 bytes.
    void corner_dtype(const py::array& a) const;

    // ValueError naming `name` when `rows` is more than int32 can index.
    void at_most_int32_rows(py::ssize_t rows, const char* name) const;

    // A threshold: any real number Python can turn into a float (float32
    // values become the doubles they are exactly), a numpy array of one real
    // value among them. TypeError naming `name` for a complex number (of
    // Python or numpy: its imaginary part is never dropped) and for anything
    // the conversion refuses as a type, OverflowError naming `name` for a
    // number beyond float64's range; any other error of the conversion (one
    // raised by the value's own __float__) propagates as it is.
    double threshold(const py::object& value, const char* name) const;

    // A count: None gives `otherwise`; an integer k >= 1 gives
    // min(k, at_most). TypeError for anything else, ValueError below 1.
    long long count(const py::object& value, const char* name, long long otherwise, long long at_most) const;

    // None: every CPU this process may use; an integer k >= 1: at most k of them.
    unsigned threads(const py::object& value) const;

    // The progress setting: True prints the lines (python_write_progress),
    // False nothing (an empty function), and a callable is called with each
    // percentage the lines would show, in order; once it has raised it is
    // called no more, and its exception stops the call. TypeError for
    // anything else. A callable is captured as a plain pointer, since the
    // writer is copied without the GIL: `value` must outlive the call.
    std::function<void(double)> progress(const py::object& value) const;

    // The zero-based seeds of a call on n vertices: a one-dimensional
    // integer array of values 0 .. n - 1, in any order; else ValueError
    // naming "seeds".
    std::vector<std::int32_t> seeds(const py::object& value, py::ssize_t n) const;
};

// Vertices and triangles, checked: n and m are their row counts.
struct vertex_arguments {
    py::array vertices, triangles;
    py::ssize_t n = 0, m = 0;
};

// The six arguments of a mesh call, checked.
struct mesh_arguments : vertex_arguments {
    py::array normals, areas;
    double dot_thresh = 0.0, max_dist = 0.0;
};

// The arguments checked in argument order, before any data is read or copied.
vertex_arguments read_vertex_arguments(const argument_checks& check, const py::object& vertices,
                                       const py::object& triangles);
mesh_arguments read_mesh_arguments(const argument_checks& check, const py::object& vertices,
                                   const py::object& triangles, const py::object& normals,
                                   const py::object& areas, const py::object& dot_thresh,
                                   const py::object& max_dist);

// Checked arrays as the core reads them: each the caller's own array when it
// is C-contiguous, aligned and in native byte order, else one copy into such
// an array, kept here while the core reads it. From vertex_arguments,
// `mesh.normals` and `areas` are null pointers. MemoryError when a copy does
// not fit.
struct readable_mesh {
    floodsum::mesh_arrays mesh;
    floodsum::real_array areas;
    std::vector<py::array> kept;
};
readable_mesh readable(const vertex_arguments& args);
readable_mesh readable(const mesh_arguments& args);

// `values` as a new int32 array of shape (size / columns, columns), or of
// shape (size,) when columns is 0. Call it with the GIL held.
py::array_t<std::int32_t> int32_array(const std::vector<std::int32_t>& values, py::ssize_t columns = 0);

}  // namespace floodsum::python
