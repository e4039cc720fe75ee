/*
 * Each function holds the GIL only for its own scope, and the two communicate through Python's
 * pending error: a failed write leaves it set, and the stop check reads it.
 */
#include "python/glue.hpp"

#include "util/progress_text.hpp"

namespace floodsum::python {

bool python_stop_requested() {
    py::gil_scoped_acquire gil;
    return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
}

void python_write_progress(double percent) {
    const std::string text = floodsum::progress_text(percent);
    py::gil_scoped_acquire gil;
    if (PyErr_Occurred() != nullptr) return;
    PyObject* borrowed = PySys_GetObject("stdout");
    if (borrowed == nullptr || borrowed == Py_None) return;
    // Owns a reference, since the write runs Python code that could rebind sys.stdout and drop the
    // last other one before the flush.
    const py::object out = py::reinterpret_borrow<py::object>(borrowed);
    PyObject* written = PyObject_CallMethod(out.ptr(), "write", "s", text.c_str());
    if (written == nullptr) return;
    Py_DECREF(written);
    PyObject* flushed = PyObject_CallMethod(out.ptr(), "flush", nullptr);
    Py_XDECREF(flushed);
}

}  // namespace floodsum::python
