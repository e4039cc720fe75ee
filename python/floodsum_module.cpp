// The Python host: the compiled half of floodsum.patch_areas, of
// floodsum.vertex_normals_and_areas and of the tile functions (floodsum.tiles
// and the functions built on it), numpy in, numpy out, on the same core as
// the MEX host and with the same bits; and the mesh readers and the mean edge
// length that the command line uses.
//
// Every argument is checked before anything of it is read. The arrays are
// read in place when they are C-contiguous, aligned and in native byte
// order, and copied once into such an array otherwise. The GIL is released
// for the whole core call; the core calls back only on this thread, and
// each callback takes the GIL again for the moment it needs Python.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/mesh_file.hpp"
#include "mesh/edge_lengths.hpp"
#include "mesh/vertex_normals_and_areas.hpp"
#include "patch/patch_areas.hpp"
#include "tile/tiles.hpp"
#include "util/arrays.hpp"
#include "util/errors.hpp"
#include "util/mesh_arrays.hpp"
#include "util/progress_text.hpp"
#include "util/thread_policy.hpp"
#include "util/worker_pool.hpp"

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

std::string type_name(const py::handle& value) {
    return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

// The checks of one call of a public function: every failure raises with
// the function's name in front of its message ("tiles: areas must ...").
struct argument_checks {
    std::string function;

    [[noreturn]] void fail(PyObject* type, const std::string& message) const {
        raise(type, function + ": " + message);
    }

    // `value` as a numpy array, or ValueError naming `name`.
    py::array as_array(const py::object& value, const char* name) const {
        py::array a = py::array::ensure(value);
        if (!a) fail(PyExc_ValueError, std::string(name) + " must be a numpy array (or convertible to one)");
        return a;
    }

    // ValueError naming `name` unless `a` has shape (count, 3).
    void rows_of_three(const py::array& a, const char* name, const char* count,
                       const char* meaning) const {
        if (a.ndim() != 2 || a.shape(1) != 3)
            fail(PyExc_ValueError, std::string(name) + " must have shape (" + count + ", 3), " +
                                       meaning + "; got shape " + shape_text(a));
    }

    void real_dtype(const py::array& a, const char* name) const {
        if (!(a.dtype().kind() == 'f' && (a.itemsize() == 8 || a.itemsize() == 4)))
            fail(PyExc_ValueError, std::string(name) + " must be float64 or float32, not " + dtype_text(a));
    }

    void corner_dtype(const py::array& a) const {
        const char kind = a.dtype().kind();
        const py::ssize_t size = a.itemsize();
        if (!((kind == 'i' || kind == 'u') && (size == 1 || size == 2 || size == 4 || size == 8)))
            fail(PyExc_ValueError,
                 "triangles must have an integer dtype (int8 to int64, uint8 to uint64), not " +
                     dtype_text(a));
    }

    void at_most_int32_rows(py::ssize_t rows, const char* name) const {
        if (rows > int32_max)
            fail(PyExc_ValueError, std::string(name) + " has " + std::to_string(rows) +
                                       " rows, more than 2147483647, the most floodsum can index");
    }

    // A threshold: any real number Python can turn into a float (float32
    // values become the doubles they are exactly), a numpy array of one real
    // value among them. TypeError naming `name` for a complex number (of
    // Python or numpy: its imaginary part is never dropped) and for anything
    // the conversion refuses as a type, OverflowError naming `name` for a
    // number beyond float64's range; any other error of the conversion (one
    // raised by the value's own __float__) propagates as it is.
    double threshold(const py::object& value, const char* name) const {
        if (PyComplex_Check(value.ptr()) || numpy_complex(value) ||
            (!PyFloat_Check(value.ptr()) && !PyNumber_Check(value.ptr())))
            not_real(value, name);
        const double result = PyFloat_AsDouble(value.ptr());
        if (result == -1.0 && PyErr_Occurred()) {
            if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
                PyErr_Clear();
                fail(PyExc_OverflowError, std::string(name) +
                                              " must be a real number within float64's range: this " +
                                              type_name(value) + " is too large to convert");
            }
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                not_real(value, name);
            }
            throw py::error_already_set();
        }
        return result;
    }

    // TypeError: threshold `name` is no real number. The message names the
    // value's type, and an array's dtype and shape, which tell why.
    [[noreturn]] void not_real(const py::object& value, const char* name) const {
        std::string what = type_name(value);
        if (py::isinstance<py::array>(value)) {
            const py::array a = py::reinterpret_borrow<py::array>(value);
            what += " (dtype " + dtype_text(a) + ", shape " + shape_text(a) + ")";
        }
        fail(PyExc_TypeError, std::string(name) + " must be a real number, not " + what);
    }

    // Whether `value` is a numpy array or numpy scalar of a complex dtype.
    static bool numpy_complex(const py::object& value) {
        const py::module_ numpy = py::module_::import("numpy");
        if (!py::isinstance<py::array>(value) && !py::isinstance(value, numpy.attr("generic")))
            return false;
        return py::reinterpret_borrow<py::dtype>(value.attr("dtype")).kind() == 'c';
    }

    // A count: None gives `otherwise`; an integer k >= 1 gives
    // min(k, at_most). TypeError for anything else, ValueError below 1.
    long long count(const py::object& value, const char* name, long long otherwise,
                    long long at_most) const {
        if (value.is_none()) return otherwise;
        if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr()))
            fail(PyExc_TypeError, std::string(name) + " must be None or an integer, not " + type_name(value));
        const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
        if (!number) throw py::error_already_set();
        int overflow = 0;
        const long long k = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
        if (k == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow < 0 || (overflow == 0 && k < 1))
            fail(PyExc_ValueError, std::string(name) + " must be None or at least 1, not " +
                                       (overflow < 0 ? std::string("a large negative number")
                                                     : std::to_string(k)));
        return overflow > 0 ? at_most : std::min(k, at_most);
    }

    // None: every CPU this process may use; an integer k >= 1: at most k of them.
    unsigned threads(const py::object& value) const {
        const long long cpus = floodsum::available_cpus();
        return static_cast<unsigned>(count(value, "threads", cpus, cpus));
    }
};

// The six arguments of a mesh call, checked, in argument order, before any
// data is read or copied.
struct mesh_arguments {
    py::array vertices, triangles, normals, areas;
    py::ssize_t n = 0, m = 0;
    double dot_thresh = 0.0, max_dist = 0.0;
};

// The first two of them, vertices and triangles, checked into `out`.
void read_vertex_arguments(const argument_checks& check, const py::object& vertices,
                           const py::object& triangles, mesh_arguments& out) {
    out.vertices = check.as_array(vertices, "vertices");
    check.real_dtype(out.vertices, "vertices");
    check.rows_of_three(out.vertices, "vertices", "N", "one row (x, y, z) per vertex");
    out.n = out.vertices.shape(0);
    check.at_most_int32_rows(out.n, "vertices");

    out.triangles = check.as_array(triangles, "triangles");
    check.corner_dtype(out.triangles);
    check.rows_of_three(out.triangles, "triangles", "M",
                        "one row of three zero-based vertex indices per triangle");
    out.m = out.triangles.shape(0);
    check.at_most_int32_rows(out.m, "triangles");
}

mesh_arguments read_mesh_arguments(const argument_checks& check, const py::object& vertices,
                                   const py::object& triangles, const py::object& normals,
                                   const py::object& areas, const py::object& dot_thresh,
                                   const py::object& max_dist) {
    mesh_arguments out;
    read_vertex_arguments(check, vertices, triangles, out);

    out.normals = check.as_array(normals, "normals");
    check.real_dtype(out.normals, "normals");
    check.rows_of_three(out.normals, "normals", "N", "one row (x, y, z) per vertex");
    if (out.normals.shape(0) != out.n)
        check.fail(PyExc_ValueError, "normals must have one row per vertex: " + std::to_string(out.n) +
                                         " rows, not " + std::to_string(out.normals.shape(0)));

    out.areas = check.as_array(areas, "areas");
    check.real_dtype(out.areas, "areas");
    if (out.areas.ndim() != 1)
        check.fail(PyExc_ValueError, "areas must have shape (N,), one value per vertex; got shape " +
                                         shape_text(out.areas));
    if (out.areas.shape(0) != out.n)
        check.fail(PyExc_ValueError, "areas must hold one value per vertex: " + std::to_string(out.n) +
                                         " values, not " + std::to_string(out.areas.shape(0)));

    out.dot_thresh = check.threshold(dot_thresh, "dot_thresh");
    out.max_dist = check.threshold(max_dist, "max_dist");
    return out;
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

// The mesh as the core reads it, from the checked arguments' readable arrays.
floodsum::mesh_arrays mesh_of(const mesh_arguments& args, const real_input& vertices,
                              const corner_input& triangles, const real_input& normals) {
    floodsum::mesh_arrays mesh;
    mesh.vertices = vertices.data;
    mesh.n = static_cast<std::int32_t>(args.n);
    mesh.triangles = triangles.data;
    mesh.m = static_cast<std::int32_t>(args.m);
    mesh.normals = normals.data;
    return mesh;
}

// The core's stop check: runs Python's signal handlers, so that Ctrl-C
// raises KeyboardInterrupt here, and stops the call once any Python error
// is pending (a handler's, a failed progress write's, a progress callback's).
bool python_stop_requested() {
    py::gil_scoped_acquire gil;
    return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
}

// The core's progress writer: progress_text (util/progress_text.hpp)
// through sys.stdout, flushed. Nothing when sys.stdout is None. A failing
// write stays the pending error, which stops the call at the next check.
void python_write_progress(double percent) {
    const std::string text = floodsum::progress_text(percent);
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

// The progress setting: True prints the lines, False prints nothing, and a
// callable is called with each percentage the lines would show, in order;
// once it has raised it is called no more, and its exception stops the call.
// `callback` is the caller's argument, alive for the whole call; it is
// captured as a plain pointer, since the writer is copied without the GIL.
std::function<void(double)> read_progress(const argument_checks& check, const py::object& value) {
    if (PyCallable_Check(value.ptr())) {
        PyObject* const callback = value.ptr();
        return [callback](double percent) {
            py::gil_scoped_acquire gil;
            if (PyErr_Occurred() != nullptr) return;
            PyObject* returned = PyObject_CallFunction(callback, "d", percent);
            Py_XDECREF(returned);
        };
    }
    const bool is_bool = PyBool_Check(value.ptr()) ||
                         py::isinstance(value, py::module_::import("numpy").attr("bool_"));
    if (!is_bool)
        check.fail(PyExc_TypeError, "progress must be True, False or a callable, not " + type_name(value));
    if (value.cast<bool>()) return python_write_progress;
    return {};
}

// What ended a core call that did not finish: the outcome both hosts read
// from an exception, or the error of a mesh file that could not be read.
struct core_failure {
    floodsum::call_outcome outcome;
    std::optional<floodsum::mesh_file_error> file;
};

// The failure of the exception being handled; call it in a catch block.
core_failure current_failure(const std::string& function) {
    try {
        throw;
    } catch (const floodsum::mesh_file_error& e) {
        return core_failure{floodsum::call_outcome{}, e};
    } catch (...) {
        return core_failure{floodsum::current_outcome(function.c_str()), std::nullopt};
    }
}

// Runs `work` without the GIL: the failure that ended it, or none when it
// finished. Every exception stays inside: none crosses back into Python
// with the GIL released. `function` names the call in the message of an
// exception of no known kind.
template <class Work>
std::optional<core_failure> run_without_gil(const std::string& function, Work&& work) {
    py::gil_scoped_release no_gil;
    try {
        work();
    } catch (...) {
        return current_failure(function);
    }
    return std::nullopt;
}

// The exception type of a mesh file's problem: the OSError that Python's own
// open() would raise where there is one, else ValueError.
PyObject* exception_type(const floodsum::mesh_file_error& e) {
    switch (e.problem()) {
        case floodsum::file_problem::not_found: return PyExc_FileNotFoundError;
        case floodsum::file_problem::is_folder: return PyExc_IsADirectoryError;
        case floodsum::file_problem::cannot_read:
            return e.error_number() == EACCES || e.error_number() == EPERM ? PyExc_PermissionError : PyExc_OSError;
        default: return PyExc_ValueError;
    }
}

// Raises what ended a core call that did not finish, with the GIL held and
// every worker joined. A pending Python error (KeyboardInterrupt, a signal
// handler's, a progress write's or callback's) is what stopped the call,
// and is raised as it is.
void raise_unless_done(const std::optional<core_failure>& failure, py::ssize_t n) {
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (!failure) return;
    if (failure->file) {
        // The message holds the path as the caller's bytes gave it.
        const std::string message = failure->file->what();
        const py::object text = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeFSDefaultAndSize(message.data(), static_cast<py::ssize_t>(message.size())));
        if (!text) throw py::error_already_set();
        PyErr_SetObject(exception_type(*failure->file), text.ptr());
        throw py::error_already_set();
    }
    const floodsum::call_outcome& outcome = failure->outcome;
    switch (outcome.kind) {
        case floodsum::outcome_kind::bad_corner:
            raise(PyExc_IndexError, std::string(outcome.message) +
                                        ": a corner in triangles names no vertex (corners count "
                                        "from 0 and must be below N = " + std::to_string(n) + ")");
        case floodsum::outcome_kind::out_of_memory:
            raise(PyExc_MemoryError, "floodsum: the mesh is too large for the memory available");
        case floodsum::outcome_kind::stopped:
            raise(PyExc_RuntimeError, "floodsum: stopped, but no Python error was pending");
        case floodsum::outcome_kind::internal:
            break;
    }
    raise(PyExc_RuntimeError, std::string("floodsum failed: ") + outcome.message +
                                  " (a fault of floodsum's own: please report it)");
}

// `value` as the zero-based seeds of a call on n vertices: a
// one-dimensional integer array of values 0 .. n - 1, in any order; else
// ValueError naming "seeds".
std::vector<std::int32_t> read_seeds(const argument_checks& check, const py::object& value, py::ssize_t n) {
    const py::array a = check.as_array(value, "seeds");
    const char kind = a.dtype().kind();
    if (a.ndim() != 1 || (kind != 'i' && kind != 'u'))
        check.fail(PyExc_ValueError, "seeds must be a one-dimensional integer array, not " + dtype_text(a) +
                                         " of shape " + shape_text(a));
    const auto wide = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!wide) throw py::error_already_set();
    std::vector<std::int32_t> seeds(static_cast<std::size_t>(wide.size()));
    const std::int64_t* const values = wide.data();
    for (std::size_t k = 0; k < seeds.size(); ++k) {
        // Values of uint64 above INT64_MAX arrive negative, and fail too.
        if (values[k] < 0 || values[k] >= n)
            check.fail(PyExc_ValueError, "seeds must be vertex positions 0 to " + std::to_string(n - 1));
        seeds[k] = static_cast<std::int32_t>(values[k]);
    }
    return seeds;
}

// _floodsum.patch_areas(function, vertices, triangles, normals, areas,
// dot_thresh, max_dist, threads, progress, seeds): the (N,) float64 sums,
// or with seeds (not None) the (s,) sums of those vertices in their order,
// no other patch flooded; errors name `function`, the public function
// called.
py::array_t<double> patch_areas(const std::string& function, const py::object& vertices_arg,
                                const py::object& triangles_arg, const py::object& normals_arg,
                                const py::object& areas_arg, const py::object& dot_thresh_arg,
                                const py::object& max_dist_arg, const py::object& threads_arg,
                                const py::object& progress_arg, const py::object& seeds_arg) {
    const argument_checks check{function};
    const mesh_arguments args = read_mesh_arguments(check, vertices_arg, triangles_arg, normals_arg,
                                                    areas_arg, dot_thresh_arg, max_dist_arg);
    std::vector<std::int32_t> seed_ids;
    floodsum::seed_set seeds;
    if (!seeds_arg.is_none()) {
        seed_ids = read_seeds(check, seeds_arg, args.n);
        seeds = floodsum::seed_set(seed_ids.data(), seed_ids.size());
    }
    const floodsum::run_options run{check.threads(threads_arg), python_stop_requested};
    const std::function<void(double)> progress = read_progress(check, progress_arg);

    std::optional<core_failure> failure;
    py::array_t<double> result;
    try {
        const real_input vertex_data = read_real(args.vertices);
        const corner_input triangle_data = read_corners(args.triangles);
        const real_input normal_data = read_real(args.normals);
        const real_input area_data = read_real(args.areas);
        result = py::array_t<double>(seeds.listed ? static_cast<py::ssize_t>(seeds.count) : args.n);
        double* const out = result.mutable_data();
        const floodsum::mesh_arrays mesh = mesh_of(args, vertex_data, triangle_data, normal_data);
        failure = run_without_gil(function, [&] {
            floodsum::worker_pool pool(floodsum::call_threads(mesh, run.threads), run.stop_requested);
            const floodsum::patch_input input = floodsum::prepare_patch_input(mesh, pool);
            floodsum::compute_patch_areas(input, area_data.data, args.dot_thresh, args.max_dist, out, pool,
                                          progress, {}, seeds);
        });
    } catch (const std::bad_alloc&) {
        failure = current_failure(function);
    }
    raise_unless_done(failure, args.n);
    // A progress callable hears of the end too, so that a bar fed by it
    // reaches 100.
    if (PyCallable_Check(progress_arg.ptr())) progress_arg(100.0);
    return result;
}

// The body of a call on vertices and triangles alone: checks them and the
// thread count, calls prepare(n) with the GIL (to make the outputs), then
// work(mesh, threads) without it, and raises what ended it if it failed.
template <class Prepare, class Work>
void call_on_vertices(const std::string& function, const py::object& vertices_arg, const py::object& triangles_arg,
                      const py::object& threads_arg, Prepare&& prepare, Work&& work) {
    const argument_checks check{function};
    mesh_arguments args;
    read_vertex_arguments(check, vertices_arg, triangles_arg, args);
    const unsigned threads = check.threads(threads_arg);

    std::optional<core_failure> failure;
    try {
        const real_input vertex_data = read_real(args.vertices);
        const corner_input triangle_data = read_corners(args.triangles);
        prepare(args.n);
        const floodsum::mesh_arrays mesh = mesh_of(args, vertex_data, triangle_data, real_input{});
        failure = run_without_gil(function, [&] { work(mesh, threads); });
    } catch (const std::bad_alloc&) {
        failure = current_failure(function);
    }
    raise_unless_done(failure, args.n);
}

// _floodsum.vertex_normals_and_areas(function, vertices, triangles, threads):
// (normals (N, 3), areas (N,)), both float64; errors name `function`.
py::tuple vertex_normals_and_areas(const std::string& function, const py::object& vertices_arg,
                                   const py::object& triangles_arg, const py::object& threads_arg) {
    py::array_t<double> normals, areas;
    double* normals_out = nullptr;
    double* areas_out = nullptr;
    call_on_vertices(
        function, vertices_arg, triangles_arg, threads_arg,
        [&](py::ssize_t n) {
            // (N, 3) in C order: the 3 x N column-major block the core writes.
            normals = py::array_t<double>({n, py::ssize_t{3}});
            areas = py::array_t<double>(n);
            normals_out = normals.mutable_data();
            areas_out = areas.mutable_data();
        },
        [&](const floodsum::mesh_arrays& mesh, unsigned threads) {
            floodsum::compute_vertex_normals_and_areas(mesh, normals_out, areas_out, {threads, python_stop_requested});
        });
    return py::make_tuple(normals, areas);
}

// _floodsum.mean_edge_length(function, vertices, triangles, threads): (mean,
// finite edges, edges) of mean_edge_length; errors name `function`.
py::tuple mean_edge_length(const std::string& function, const py::object& vertices_arg,
                           const py::object& triangles_arg, const py::object& threads_arg) {
    floodsum::edge_length_mean mean;
    call_on_vertices(
        function, vertices_arg, triangles_arg, threads_arg, [](py::ssize_t) {},
        [&](const floodsum::mesh_arrays& mesh, unsigned threads) {
            mean = floodsum::mean_edge_length(mesh, {threads, python_stop_requested});
        });
    return py::make_tuple(mean.mean, mean.finite, mean.edges);
}

// `values` as a numpy array of `shape` that owns them: the vector's memory
// becomes the array's, without a copy.
template <class T>
py::array_t<T> owning_array(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    if (values.empty()) return py::array_t<T>(shape);
    auto held = std::make_unique<std::vector<T>>(std::move(values));
    const py::capsule owner(held.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
    std::vector<T>* const kept = held.release();
    return py::array_t<T>(shape, kept->data(), owner);
}

// _floodsum.read_mesh(path, progress): (vertices (N, 3) float64, triangles
// (M, 3) int32, zero-based) of the PLY, OFF, OBJ or STL file at `path` (the
// bytes of os.fsencode), read without the GIL. The file's errors are
// FileNotFoundError, IsADirectoryError, PermissionError or OSError as open()
// raises them, else ValueError; each message begins with the path.
// `progress` is as patch_areas takes it, in percent of the file read.
py::tuple read_mesh(const py::bytes& path_arg, const py::object& progress_arg) {
    const argument_checks check{"read_mesh"};
    const std::string path = path_arg;
    floodsum::read_options options;
    options.stop_requested = python_stop_requested;
    options.progress = read_progress(check, progress_arg);

    std::optional<core_failure> failure;
    floodsum::mesh_data mesh;
    failure = run_without_gil(check.function, [&] { mesh = floodsum::read_mesh_file(path, options); });
    raise_unless_done(failure, 0);
    const py::ssize_t n = mesh.vertex_count(), m = mesh.triangle_count();
    return py::make_tuple(owning_array(std::move(mesh.vertices), {n, 3}),
                          owning_array(std::move(mesh.triangles), {m, 3}));
}

// _floodsum.reads(name): whether read_mesh reads a file of that name.
bool reads(const std::string& name) {
    floodsum::mesh_format format;
    return floodsum::format_of_name(name, format);
}

// `values` as a new int32 array of shape (size / columns, columns), or of
// shape (size,) when columns is 0.
py::array_t<std::int32_t> int32_array(const std::vector<std::int32_t>& values, py::ssize_t columns) {
    const auto size = static_cast<py::ssize_t>(values.size());
    py::array_t<std::int32_t> a = columns == 0 ? py::array_t<std::int32_t>(size)
                                               : py::array_t<std::int32_t>({size / columns, columns});
    std::copy(values.begin(), values.end(), a.mutable_data());
    return a;
}

// _floodsum.plan_tiles(function, vertices, triangles, normals, areas,
// dot_thresh, max_dist, tiles, threads): (whole, [(vertex_ids, seeds,
// triangles), ...]) of int32 arrays, zero-based, as plan_tiles makes them;
// tiles None asks for tiles of at most about 10^6 vertices.
py::tuple plan_tiles(const std::string& function, const py::object& vertices_arg,
                     const py::object& triangles_arg, const py::object& normals_arg,
                     const py::object& areas_arg, const py::object& dot_thresh_arg,
                     const py::object& max_dist_arg, const py::object& tiles_arg,
                     const py::object& threads_arg) {
    const argument_checks check{function};
    const mesh_arguments args = read_mesh_arguments(check, vertices_arg, triangles_arg, normals_arg,
                                                    areas_arg, dot_thresh_arg, max_dist_arg);
    const long long per_million = std::max<long long>(1, (args.n + 999999) / 1000000);
    const auto wanted = static_cast<std::int32_t>(check.count(tiles_arg, "tiles", per_million, INT32_MAX));
    const floodsum::run_options run{check.threads(threads_arg), python_stop_requested};

    std::optional<core_failure> failure;
    floodsum::tile_plan plan;
    try {
        const real_input vertex_data = read_real(args.vertices);
        const corner_input triangle_data = read_corners(args.triangles);
        const real_input normal_data = read_real(args.normals);
        const floodsum::mesh_arrays mesh = mesh_of(args, vertex_data, triangle_data, normal_data);
        failure = run_without_gil(function, [&] {
            plan = floodsum::plan_tiles(mesh, args.dot_thresh, args.max_dist, wanted, run);
        });
    } catch (const std::bad_alloc&) {
        failure = current_failure(function);
    }
    raise_unless_done(failure, args.n);

    // Each tile's vectors are freed once copied, so the plan is never held twice.
    py::list tiles;
    for (floodsum::tile& planned : plan.tiles) {
        const floodsum::tile t = std::move(planned);
        tiles.append(py::make_tuple(int32_array(t.vertex_ids, 0), int32_array(t.seeds, 0),
                                    int32_array(t.triangles, 3)));
    }
    return py::make_tuple(plan.whole, tiles);
}

}  // namespace

// The private module floodsum._floodsum: floodsum/__init__.py holds the
// public functions, with their signatures and help, and passes every
// argument on positionally.
PYBIND11_MODULE(_floodsum, module) {
    module.doc() = "The compiled core of floodsum; use the functions of the package floodsum.";
    module.attr("__version__") = FLOODSUM_VERSION;
    module.def("patch_areas", &patch_areas);
    module.def("plan_tiles", &plan_tiles);
    module.def("vertex_normals_and_areas", &vertex_normals_and_areas);
    module.def("mean_edge_length", &mean_edge_length);
    module.def("read_mesh", &read_mesh);
    module.def("reads", &reads);
}
