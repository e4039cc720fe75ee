/*
 * Turns the Python values of a call into C++ ones in two stages. The read functions check dtypes,
 * shapes and row counts and hold the arrays in an arguments struct; readable() then turns that
 * struct into raw pointers, and relies on those checks when it picks element types by item size
 * and narrows row counts to int32. The references in `kept` hold the memory behind the pointers. A
 * failed check throws, so a call reports the first problem found. The code works on Python objects
 * and needs the GIL, which the progress callback takes for itself.
 */
#include "python/arguments.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "python/errors.hpp"
#include "python/glue.hpp"
#include "util/thread_policy.hpp"

namespace floodsum::python {

namespace {

constexpr auto int32_max = static_cast<py::ssize_t>(std::numeric_limits<std::int32_t>::max());

// Written the way Python prints a tuple: (4, 3), but (5,) with a trailing comma for one dimension,
// and () for a zero-dimensional array.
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

// TypeError: threshold `name` is no real number. The message names the
// value's type, and an array's dtype and shape, which tell why.
[[noreturn]] void not_real(const argument_checks& check, const py::object& value, const char* name) {
    std::string what = type_name(value);
    if (py::isinstance<py::array>(value)) {
        const py::array a = py::reinterpret_borrow<py::array>(value);
        what += " (dtype " + dtype_text(a) + ", shape " + shape_text(a) + ")";
    }
    check.fail(PyExc_TypeError, std::string(name) + " must be a real number, not " + what);
}

// Whether `value` is a numpy array or numpy scalar of a complex dtype.
bool numpy_complex(const py::object& value) {
    const py::module_ numpy = py::module_::import("numpy");
    if (!py::isinstance<py::array>(value) && !py::isinstance(value, numpy.attr("generic")))
        return false;
    return py::reinterpret_borrow<py::dtype>(value.attr("dtype")).kind() == 'c';
}

}  // namespace

void argument_checks::fail(PyObject* type, const std::string& message) const {
    raise(type, function + ": " + message);
}

// A list becomes a new array here, so the result must be held while its data is used. On failure
// ensure gives a null array with the error cleared, which leaves room for the message below.
py::array argument_checks::as_array(const py::object& value, const char* name) const {
    py::array a = py::array::ensure(value);
    if (!a) fail(PyExc_ValueError, std::string(name) + " must be a numpy array (or convertible to one)");
    return a;
}

void argument_checks::rows_of_three(const py::array& a, const char* name, const char* count,
                                    const char* meaning) const {
    // The dimension test must come first, since shape(1) throws on an array of fewer than two
    // dimensions. No rows at all, shape (0, 3), passes; an empty list, shape (0,), does not.
    if (a.ndim() != 2 || a.shape(1) != 3)
        fail(PyExc_ValueError, std::string(name) + " must have shape (" + count + ", 3), " + meaning +
                                   "; got shape " + shape_text(a));
}

void argument_checks::real_dtype(const py::array& a, const char* name) const {
    // The item size matters because kind 'f' also covers float16. Byte order is not tested: a
    // swapped array passes and is copied into native order by readable_values.
    if (!(a.dtype().kind() == 'f' && (a.itemsize() == 8 || a.itemsize() == 4)))
        fail(PyExc_ValueError, std::string(name) + " must be float64 or float32, not " + dtype_text(a));
}

// bool has kind 'b' and is refused. readable_corners switches on the same four sizes, so a size
// admitted here needs a case there, or it would be read as 64-bit.
void argument_checks::corner_dtype(const py::array& a) const {
    const char kind = a.dtype().kind();
    const py::ssize_t size = a.itemsize();
    if (!((kind == 'i' || kind == 'u') && (size == 1 || size == 2 || size == 4 || size == 8)))
        fail(PyExc_ValueError,
             "triangles must have an integer dtype (int8 to int64, uint8 to uint64), not " + dtype_text(a));
}

// readable() casts n and m to int32 on the strength of this check.
void argument_checks::at_most_int32_rows(py::ssize_t rows, const char* name) const {
    if (rows > int32_max)
        fail(PyExc_ValueError, std::string(name) + " has " + std::to_string(rows) +
                                   " rows, more than 2147483647, the most floodsum can index");
}

double argument_checks::threshold(const py::object& value, const char* name) const {
    // Complex values are caught before the conversion because numpy's complex scalars convert to
    // float by dropping the imaginary part with just a warning. Strings and None fail the number
    // test; an int or an object with __float__ goes on.
    if (PyComplex_Check(value.ptr()) || numpy_complex(value) ||
        (!PyFloat_Check(value.ptr()) && !PyNumber_Check(value.ptr())))
        not_real(*this, value, name);
    const double result = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a valid threshold and the conversion's error mark, so a pending error has to
    // tell them apart. An int such as 10**400 ends in the OverflowError branch, an array of two
    // values in the TypeError branch.
    if (result == -1.0 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            // Cleared first, because type_name calls into Python, which must not happen with an
            // error pending.
            PyErr_Clear();
            fail(PyExc_OverflowError, std::string(name) +
                                          " must be a real number within float64's range: this " +
                                          type_name(value) + " is too large to convert");
        }
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            not_real(*this, value, name);
        }
        throw py::error_already_set();
    }
    return result;
}

long long argument_checks::count(const py::object& value, const char* name, long long otherwise,
                                 long long at_most) const {
    if (value.is_none()) return otherwise;
    // Python's bool is a subclass of int and would pass as 0 or 1, so it is turned away
    // explicitly. numpy integers get through by __index__, which a float such as 2.0 lacks.
    if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr()))
        fail(PyExc_TypeError, std::string(name) + " must be None or an integer, not " + type_name(value));
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long k = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (k == -1 && PyErr_Occurred()) throw py::error_already_set();
    // On overflow k is -1 whatever the sign, so `overflow` has to be consulted before k. With
    // at_most 8, 3 gives 3, 100 gives 8, 10**30 (overflow 1) also gives 8, and 0 or -10**30 is
    // refused.
    if (overflow < 0 || (overflow == 0 && k < 1))
        fail(PyExc_ValueError, std::string(name) + " must be None or at least 1, not " +
                                   (overflow < 0 ? std::string("a large negative number") : std::to_string(k)));
    return overflow > 0 ? at_most : std::min(k, at_most);
}

unsigned argument_checks::threads(const py::object& value) const {
    const long long cpus = floodsum::available_cpus();
    return static_cast<unsigned>(count(value, "threads", cpus, cpus));
}

std::function<void(double)> argument_checks::progress(const py::object& value) const {
    if (PyCallable_Check(value.ptr())) {
        PyObject* const callback = value.ptr();
        return [callback](double percent) {
            // The caller may not hold the GIL, so it is taken before Python is touched. An
            // exception from the callback is left pending, which makes the next line skip later
            // calls and lets raise_unless_done raise it.
            py::gil_scoped_acquire gil;
            if (PyErr_Occurred() != nullptr) return;
            PyObject* returned = PyObject_CallFunction(callback, "d", percent);
            Py_XDECREF(returned);
        };
    }
    // numpy's bool is no subclass of Python's, hence the second test. Integers such as 1 are
    // refused, not taken as True.
    const bool is_bool = PyBool_Check(value.ptr()) ||
                         py::isinstance(value, py::module_::import("numpy").attr("bool_"));
    if (!is_bool)
        fail(PyExc_TypeError, "progress must be True, False or a callable, not " + type_name(value));
    if (value.cast<bool>()) return python_write_progress;
    return {};
}

std::vector<std::int32_t> argument_checks::seeds(const py::object& value, py::ssize_t n) const {
    const py::array a = as_array(value, "seeds");
    const char kind = a.dtype().kind();
    // An empty list is refused as well, since numpy makes it float64; an empty integer array
    // passes and gives no seeds.
    if (a.ndim() != 1 || (kind != 'i' && kind != 'u'))
        fail(PyExc_ValueError, "seeds must be a one-dimensional integer array, not " + dtype_text(a) +
                                   " of shape " + shape_text(a));
    // forcecast is needed for uint64, whose conversion to int64 numpy would otherwise refuse as
    // lossy; c_style makes the values contiguous, so they can be read through a plain pointer.
    const auto wide = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!wide) throw py::error_already_set();
    std::vector<std::int32_t> ids(static_cast<std::size_t>(wide.size()));
    const std::int64_t* const values = wide.data();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        // Values of uint64 above INT64_MAX arrive negative, and fail too.
        if (values[k] < 0 || values[k] >= n)
            fail(PyExc_ValueError, "seeds must be vertex positions 0 to " + std::to_string(n - 1));
        // Fits because the value is below n, provided n has passed at_most_int32_rows. Repeated
        // seeds are kept.
        ids[k] = static_cast<std::int32_t>(values[k]);
    }
    return ids;
}

vertex_arguments read_vertex_arguments(const argument_checks& check, const py::object& vertices,
                                       const py::object& triangles) {
    vertex_arguments out;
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
    return out;
}

mesh_arguments read_mesh_arguments(const argument_checks& check, const py::object& vertices,
                                   const py::object& triangles, const py::object& normals,
                                   const py::object& areas, const py::object& dot_thresh,
                                   const py::object& max_dist) {
    mesh_arguments out;
    // Assigns just the base part, which also sets out.n for the row comparisons below.
    static_cast<vertex_arguments&>(out) = read_vertex_arguments(check, vertices, triangles);

    out.normals = check.as_array(normals, "normals");
    check.real_dtype(out.normals, "normals");
    check.rows_of_three(out.normals, "normals", "N", "one row (x, y, z) per vertex");
    if (out.normals.shape(0) != out.n)
        check.fail(PyExc_ValueError, "normals must have one row per vertex: " + std::to_string(out.n) +
                                         " rows, not " + std::to_string(out.normals.shape(0)));

    out.areas = check.as_array(areas, "areas");
    check.real_dtype(out.areas, "areas");
    if (out.areas.ndim() != 1)
        check.fail(PyExc_ValueError,
                   "areas must have shape (N,), one value per vertex; got shape " + shape_text(out.areas));
    if (out.areas.shape(0) != out.n)
        check.fail(PyExc_ValueError, "areas must hold one value per vertex: " + std::to_string(out.n) +
                                         " values, not " + std::to_string(out.areas.shape(0)));

    out.dot_thresh = check.threshold(dot_thresh, "dot_thresh");
    out.max_dist = check.threshold(max_dist, "max_dist");
    return out;
}

namespace {

// `a`'s values as a pointer to T, `a` itself or its one copy appended to `kept`.
template <class T>
const T* readable_values(const py::array& a, std::vector<py::array>& kept) {
    // Byte order is part of the dtype that T asks for, so a swapped array is converted here even
    // if it is contiguous and aligned.
    constexpr int flags = py::array::c_style | py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    const py::array_t<T, flags> values = py::array_t<T, flags>::ensure(a);
    // The dtype was checked: only the copy's memory can be missing.
    if (!values) raise_out_of_memory();
    // Growing `kept` moves the array handles, not the numpy memory, so pointers returned earlier
    // stay valid.
    kept.push_back(values);
    return values.data();
}

floodsum::real_array readable_real(const py::array& a, std::vector<py::array>& kept) {
    if (a.itemsize() == 4) return readable_values<float>(a, kept);
    return readable_values<double>(a, kept);
}

// Triangle corners in the integer type the caller holds them in, zero-based.
floodsum::corner_array readable_corners(const py::array& a, std::vector<py::array>& kept) {
    const bool is_signed = a.dtype().kind() == 'i';
    switch (a.itemsize()) {
        case 1:
            return is_signed ? floodsum::corner_array(readable_values<std::int8_t>(a, kept), 0)
                             : floodsum::corner_array(readable_values<std::uint8_t>(a, kept), 0);
        case 2:
            return is_signed ? floodsum::corner_array(readable_values<std::int16_t>(a, kept), 0)
                             : floodsum::corner_array(readable_values<std::uint16_t>(a, kept), 0);
        case 4:
            return is_signed ? floodsum::corner_array(readable_values<std::int32_t>(a, kept), 0)
                             : floodsum::corner_array(readable_values<std::uint32_t>(a, kept), 0);
        default:
            return is_signed ? floodsum::corner_array(readable_values<std::int64_t>(a, kept), 0)
                             : floodsum::corner_array(readable_values<std::uint64_t>(a, kept), 0);
    }
}

}  // namespace

// Creates arrays and references, so the GIL must be held here and again when the result is
// destroyed. `args` must come from the read functions, whose checks the casts below rely on.
readable_mesh readable(const vertex_arguments& args) {
    readable_mesh out;
    const floodsum::real_array vertices = readable_real(args.vertices, out.kept);
    const floodsum::corner_array triangles = readable_corners(args.triangles, out.kept);
    out.mesh = floodsum::make_mesh_arrays(vertices, static_cast<std::int32_t>(args.n), triangles,
                                          static_cast<std::int32_t>(args.m));
    return out;
}

readable_mesh readable(const mesh_arguments& args) {
    readable_mesh out = readable(static_cast<const vertex_arguments&>(args));
    out.mesh.normals = readable_real(args.normals, out.kept);
    out.areas = readable_real(args.areas, out.kept);
    return out;
}

// `columns` must divide the number of values: 12 values in 3 columns give shape (4, 3), but the
// division rounds down while the copy below writes every value.
py::array_t<std::int32_t> int32_array(const std::vector<std::int32_t>& values, py::ssize_t columns) {
    const auto size = static_cast<py::ssize_t>(values.size());
    py::array_t<std::int32_t> a = columns == 0 ? py::array_t<std::int32_t>(size)
                                               : py::array_t<std::int32_t>({size / columns, columns});
    std::copy(values.begin(), values.end(), a.mutable_data());
    return a;
}

}  // namespace floodsum::python
