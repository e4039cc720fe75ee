// The Python host: floodsum.patch_areas(vertices, triangles, normals, areas,
// dot_thresh, max_dist, *, threads=None, progress=False), numpy in, numpy out,
// on the same core as the MEX host and with the same bits.
//
// Every argument is checked before anything of it is read. The arrays are
// read in place when they are C-contiguous, aligned and in native byte
// order, and copied once into such an array otherwise. The GIL is released
// for the whole core call; the core calls back only on this thread, and
// each callback takes the GIL again for the moment it needs Python.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <locale>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "patch/patch_areas.hpp"
#include "util/arrays.hpp"
#include "util/errors.hpp"
#include "util/parallel.hpp"

namespace py = pybind11;

namespace {

constexpr auto int32_max = static_cast<py::ssize_t>(std::numeric_limits<std::int32_t>::max());

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

std::string shape_text(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d)
        text += (d > 0 ? ", " : "") + std::to_string(a.shape(d));
    return text + (a.ndim() == 1 ? ",)" : ")");
}

std::string dtype_text(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

// `value` as a numpy array, or ValueError naming `name`.
py::array as_array(const py::object& value, const char* name) {
    py::array a = py::array::ensure(value);
    if (!a) raise(PyExc_ValueError, std::string(name) + " must be a numpy array (or convertible to one)");
    return a;
}

// ValueError naming `name` unless `a` has shape (count, 3).
void check_rows_of_three(const py::array& a, const char* name, const char* count,
                         const char* meaning) {
    if (a.ndim() != 2 || a.shape(1) != 3)
        raise(PyExc_ValueError, std::string(name) + " must have shape (" + count + ", 3), " +
                                    meaning + "; got shape " + shape_text(a));
}

bool is_real_dtype(const py::array& a) {
    return a.dtype().kind() == 'f' && (a.itemsize() == 8 || a.itemsize() == 4);
}

void check_real_dtype(const py::array& a, const char* name) {
    if (!is_real_dtype(a))
        raise(PyExc_ValueError, std::string(name) + " must be float64 or float32, not " + dtype_text(a));
}

void check_corner_dtype(const py::array& a) {
    const char kind = a.dtype().kind();
    const py::ssize_t size = a.itemsize();
    if (!((kind == 'i' || kind == 'u') && (size == 1 || size == 2 || size == 4 || size == 8)))
        raise(PyExc_ValueError,
              "triangles must have an integer dtype (int8 to int64, uint8 to uint64), not " +
                  dtype_text(a));
}

// `a` as a C-contiguous, aligned array of T in native byte order: `a` itself
// when it is one, else one copy. Throws std::bad_alloc when the copy fails.
template <class T>
py::array_t<T> readable(const py::array& a) {
    constexpr int flags = py::array::c_style | py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    py::array_t<T, flags> result = py::array_t<T, flags>::ensure(a);
    if (!result) throw std::bad_alloc();
    return result;
}

// A checked real array, held readable while the core reads it.
struct real_input {
    py::array keep;
    floodsum::real_array data;
};

real_input read_real(const py::array& a) {
    if (a.itemsize() == 4) {
        py::array_t<float> values = readable<float>(a);
        return {values, values.data()};
    }
    py::array_t<double> values = readable<double>(a);
    return {values, values.data()};
}

struct corner_input {
    py::array keep;
    floodsum::corner_array data{static_cast<const std::int64_t*>(nullptr), 0};
};

template <class T>
corner_input read_corners_as(const py::array& a) {
    py::array_t<T> values = readable<T>(a);
    return {values, floodsum::corner_array(values.data(), 0)};
}

// Triangle corners in the integer type the caller holds them in, zero-based.
corner_input read_corners(const py::array& a) {
    const bool is_signed = a.dtype().kind() == 'i';
    switch (a.itemsize()) {
        case 1: return is_signed ? read_corners_as<std::int8_t>(a) : read_corners_as<std::uint8_t>(a);
        case 2: return is_signed ? read_corners_as<std::int16_t>(a) : read_corners_as<std::uint16_t>(a);
        case 4: return is_signed ? read_corners_as<std::int32_t>(a) : read_corners_as<std::uint32_t>(a);
        default: return is_signed ? read_corners_as<std::int64_t>(a) : read_corners_as<std::uint64_t>(a);
    }
}

// A threshold: any real number Python can turn into a float (float32
// values become the doubles they are exactly).
double read_threshold(const py::object& value, const char* name) {
    if (PyComplex_Check(value.ptr()) || (!PyFloat_Check(value.ptr()) && !PyNumber_Check(value.ptr())))
        raise(PyExc_TypeError, std::string(name) + " must be a real number, not " +
                                   py::str(py::type::of(value).attr("__name__")).cast<std::string>());
    const double result = PyFloat_AsDouble(value.ptr());
    if (result == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return result;
}

unsigned hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// None: every hardware thread; an integer k >= 1: at most k of them.
unsigned read_threads(const py::object& value) {
    if (value.is_none()) return hardware_threads();
    if (!PyIndex_Check(value.ptr()))
        raise(PyExc_TypeError, "threads must be None or an integer, not " +
                                   py::str(py::type::of(value).attr("__name__")).cast<std::string>());
    const py::int_ count = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!count) throw py::error_already_set();
    int overflow = 0;
    const long long k = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    if (k == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow < 0 || (overflow == 0 && k < 1))
        raise(PyExc_ValueError, "threads must be None or at least 1, not " +
                                    (overflow < 0 ? std::string("a large negative number")
                                                  : std::to_string(k)));
    if (overflow > 0 || k >= static_cast<long long>(hardware_threads())) return hardware_threads();
    return static_cast<unsigned>(k);
}

// The core's stop check: runs Python's signal handlers, so that Ctrl-C
// raises KeyboardInterrupt here, and stops the call once any Python error
// is pending (a handler's, or a failed progress write's).
bool python_stop_requested() {
    py::gil_scoped_acquire gil;
    return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
}

// The core's progress writer: "<percent>%" and a line feed, formatted as
// std::cout writes it in its default state, through sys.stdout (flushed, as
// std::endl flushes). Nothing when sys.stdout is None. A failing write stays
// the pending error, which stops the call at the next check.
void python_write_progress(double percent) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << percent << "%\n";
    const std::string text = line.str();
    py::gil_scoped_acquire gil;
    if (PyErr_Occurred() != nullptr) return;
    PyObject* borrowed = PySys_GetObject("stdout");
    if (borrowed == nullptr || borrowed == Py_None) return;
    const py::object out = py::reinterpret_borrow<py::object>(borrowed);
    PyObject* written = PyObject_CallMethod(out.ptr(), "write", "s", text.c_str());
    if (written == nullptr) return;
    Py_DECREF(written);
    PyObject* flushed = PyObject_CallMethod(out.ptr(), "flush", nullptr);
    Py_XDECREF(flushed);
}

py::array_t<double> patch_areas(const py::object& vertices_arg, const py::object& triangles_arg,
                                const py::object& normals_arg, const py::object& areas_arg,
                                const py::object& dot_thresh_arg, const py::object& max_dist_arg,
                                const py::object& threads_arg, bool progress) {
    // Every check first, in argument order, before any data is read or copied.
    const py::array vertices = as_array(vertices_arg, "vertices");
    check_real_dtype(vertices, "vertices");
    check_rows_of_three(vertices, "vertices", "N", "one row (x, y, z) per vertex");
    const py::ssize_t n = vertices.shape(0);
    if (n > int32_max)
        raise(PyExc_ValueError, "vertices has " + std::to_string(n) +
                                    " rows, more than 2147483647, the most floodsum can index");

    const py::array triangles = as_array(triangles_arg, "triangles");
    check_corner_dtype(triangles);
    check_rows_of_three(triangles, "triangles", "M",
                        "one row of three zero-based vertex indices per triangle");
    const py::ssize_t m = triangles.shape(0);
    if (m > int32_max)
        raise(PyExc_ValueError, "triangles has " + std::to_string(m) +
                                    " rows, more than 2147483647, the most floodsum can index");

    const py::array normals = as_array(normals_arg, "normals");
    check_real_dtype(normals, "normals");
    check_rows_of_three(normals, "normals", "N", "one row (x, y, z) per vertex");
    if (normals.shape(0) != n)
        raise(PyExc_ValueError, "normals must have one row per vertex: " + std::to_string(n) +
                                    " rows, not " + std::to_string(normals.shape(0)));

    const py::array areas = as_array(areas_arg, "areas");
    check_real_dtype(areas, "areas");
    if (areas.ndim() != 1)
        raise(PyExc_ValueError, "areas must have shape (N,), one value per vertex; got shape " +
                                    shape_text(areas));
    if (areas.shape(0) != n)
        raise(PyExc_ValueError, "areas must hold one value per vertex: " + std::to_string(n) +
                                    " values, not " + std::to_string(areas.shape(0)));

    const double dot_thresh = read_threshold(dot_thresh_arg, "dot_thresh");
    const double max_dist = read_threshold(max_dist_arg, "max_dist");

    floodsum::call_options options;
    options.threads = read_threads(threads_arg);
    options.stop_requested = python_stop_requested;
    options.progress = progress ? python_write_progress : std::function<void(double)>();

    std::optional<floodsum::call_outcome> failure;
    py::array_t<double> result;
    try {
        const real_input vertex_data = read_real(vertices);
        const corner_input triangle_data = read_corners(triangles);
        const real_input normal_data = read_real(normals);
        const real_input area_data = read_real(areas);
        result = py::array_t<double>(n);
        double* const out = result.mutable_data();
        py::gil_scoped_release no_gil;
        try {
            floodsum::mesh_arrays mesh;
            mesh.vertices = vertex_data.data;
            mesh.n = static_cast<std::int32_t>(n);
            mesh.triangles = triangle_data.data;
            mesh.m = static_cast<std::int32_t>(m);
            mesh.normals = normal_data.data;
            floodsum::worker_pool pool(floodsum::call_threads(mesh, options), options.stop_requested);
            const floodsum::patch_input input = floodsum::prepare_patch_input(mesh, pool, options);
            floodsum::compute_patch_areas(input, area_data.data, dot_thresh, max_dist, out, pool,
                                          options);
        } catch (...) {
            failure = floodsum::current_outcome("patch_areas");
        }
    } catch (const std::bad_alloc&) {
        failure = floodsum::current_outcome("patch_areas");
    }

    // The GIL is held again and every worker has been joined. A pending
    // Python error (KeyboardInterrupt, a signal handler's, a failed progress
    // write's) is what stopped the call, and is raised as it is.
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (!failure) return result;
    switch (failure->kind) {
        case floodsum::outcome_kind::bad_corner:
            raise(PyExc_IndexError, std::string(failure->message) +
                                        ": a corner in triangles names no vertex (corners count "
                                        "from 0 and must be below N = " + std::to_string(n) + ")");
        case floodsum::outcome_kind::out_of_memory:
            raise(PyExc_MemoryError, "floodsum: the mesh is too large for the memory available");
        case floodsum::outcome_kind::stopped:
            raise(PyExc_RuntimeError, "floodsum: stopped, but no Python error was pending");
        case floodsum::outcome_kind::internal:
            break;
    }
    raise(PyExc_RuntimeError, std::string("floodsum failed: ") + failure->message +
                                  " (a fault of floodsum's own: please report it)");
}

// The help text, as floodsum.m gives it in Octave, in numpy's terms; the
// stub python/floodsum/__init__.pyi carries the same text.
const char* const patch_areas_doc = R"doc(patch_areas(vertices, triangles, normals, areas, dot_thresh, max_dist, *, threads=None, progress=False) -> numpy.ndarray

Summed vertex area of the gated patch around every vertex.

For every vertex s of a triangle mesh, patch_areas grows a patch outward
from s over mesh edges, one ring of neighbours at a time. A neighbour w
joins the patch when both of these hold, always compared with the seed s
itself and not with the vertex through which w was reached:
  - its squared distance from s is not greater than max_dist**2, and
  - dot(normals[w], normals[s]) is greater than dot_thresh.
A vertex that fails either test also blocks whatever lies only behind it.
The seed always belongs to its own patch. Element s of the result is the
sum of areas over the patch of s, added in breadth-first order, so every
result is exactly reproducible: it has the bits of floodsum in Octave or
MATLAB on the same mesh (there with one-based triangles, 3 x N matrices).

Parameters (numpy arrays, or anything numpy.asarray turns into one)
  vertices    (N, 3) float64 or float32, one vertex position (x, y, z)
              per row
  triangles   (M, 3) integer array (int8 to int64, uint8 to uint64), one
              triangle per row, corners as zero-based vertex indices
              (shape (0, 3) for none); read as it is, in its own dtype
  normals     (N, 3) float64 or float32, one normal per vertex, used as
              given (normalise them yourself if you want dot_thresh to be
              a cosine)
  areas       (N,) float64 or float32, one area per vertex
  dot_thresh  real number: neighbours need a normal dot product above it
              (e.g. cos(radians(30)) admits normals within 30 degrees)
  max_dist    real number: neighbours must lie within this distance of
              the seed (math.inf for no limit)
  threads     keyword only: None (the default) uses every processor the
              machine has (os.cpu_count()); an integer k >= 1 uses at most
              k of them. The result does not depend on it.
  progress    keyword only: True prints the progress ("0%", "12.5%", ...)
              on sys.stdout once every 1000 vertices, as floodsum does in
              Octave; False (the default) prints nothing.
float32 values are used as the float64 values they convert to exactly, so
the result has the bits of the same call on float64 copies of the arrays.
Arrays that are C-contiguous, aligned and in native byte order are read in
place; any other layout (a transposed or strided view, big-endian data) is
copied once first. Do not change the arrays from another thread during the
call.

Returns
  numpy.ndarray of shape (N,), float64: the patch sum of every vertex

The GIL is released while the patches are computed, so other Python
threads keep running. Ctrl-C (SIGINT in the main thread) stops a call
within a fraction of a second: its threads are joined, its memory freed,
and KeyboardInterrupt is raised; an exception raised by any other signal
handler, or by sys.stdout.write while printing the progress, ends the call
the same way.

Raises
  ValueError    an array of the wrong shape or dtype, normals or areas not
                of one row or value per vertex, more than 2**31 - 1
                vertices or triangles, threads below 1
  TypeError     dot_thresh or max_dist not a real number, threads not None
                or an integer
  IndexError    "invalid vector<T> subscript": a corner in triangles names
                no vertex (below 0, or N or above)
  MemoryError   the mesh does not fit in memory
  KeyboardInterrupt  Ctrl-C was pressed during the call
  RuntimeError  any other failure inside floodsum (a fault of floodsum's
                own: please report it)

Example
  >>> import numpy as np, floodsum
  >>> vertices = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], float)
  >>> triangles = np.array([[0, 1, 2], [1, 3, 2]])
  >>> normals = np.tile([0.0, 0.0, 1.0], (4, 1))
  >>> areas = np.array([1.0, 2.0, 3.0, 4.0])
  >>> floodsum.patch_areas(vertices, triangles, normals, areas, np.cos(np.radians(30)), 1.2)
  array([6., 7., 8., 9.])

MIT License (see the file COPYING); the version is floodsum.__version__.)doc";

}  // namespace

PYBIND11_MODULE(_floodsum, module) {
    module.doc() = "The compiled core of floodsum: use floodsum.patch_areas.";
    module.attr("__version__") = FLOODSUM_VERSION;
    py::options options;
    options.disable_function_signatures();
    module.def("patch_areas", &patch_areas, patch_areas_doc, py::arg("vertices"),
               py::arg("triangles"), py::arg("normals"), py::arg("areas"), py::arg("dot_thresh"),
               py::arg("max_dist"), py::kw_only(), py::arg("threads") = py::none(),
               py::arg("progress") = false);
}
