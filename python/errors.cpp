/*
 * Carries a core failure over to Python in two steps. In a catch block, where the GIL may not be
 * held, current_failure stores the exception as plain C++ data; later, with the GIL,
 * raise_unless_done turns that record into a Python error. Both raise helpers work by leaving an
 * error pending and throwing, so control does not come back from them.
 */
#include "python/errors.hpp"

#include <cerrno>

namespace floodsum::python {

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    // The exception object takes over the pending error when it is constructed, so the error must
    // be set before the throw.
    throw py::error_already_set();
}

void raise_out_of_memory() {
    raise(PyExc_MemoryError, "floodsum: the mesh is too large for the memory available");
}

core_failure current_failure(const std::string& function) {
    try {
        // Rethrows the active exception to sort it by type; outside a handler this would end the
        // program.
        throw;
    } catch (const floodsum::mesh_file_error& e) {
        return core_failure{floodsum::call_outcome{}, e};
    } catch (...) {
        return core_failure{floodsum::current_outcome(function.c_str()), std::nullopt};
    }
}

namespace {

PyObject* exception_type(const floodsum::mesh_file_error& e) {
    switch (e.problem()) {
        case floodsum::file_problem::not_found: return PyExc_FileNotFoundError;
        case floodsum::file_problem::is_folder: return PyExc_IsADirectoryError;
        case floodsum::file_problem::cannot_read:
            return e.error_number() == EACCES || e.error_number() == EPERM ? PyExc_PermissionError : PyExc_OSError;
        default: return PyExc_ValueError;
    }
}

}  // namespace

void raise_unless_done(const std::optional<core_failure>& failure, py::ssize_t n) {
    // Comes first so that an interrupt is not replaced by the `stopped` outcome it led to.
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (!failure) return;
    if (failure->file) {
        // The message holds the path as the caller's bytes gave it.
        const std::string message = failure->file->what();
        // Decoded as a file name because path bytes need not be valid UTF-8, which PyErr_SetString
        // expects.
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
        case floodsum::outcome_kind::out_of_memory: raise_out_of_memory();
        case floodsum::outcome_kind::stopped:
            raise(PyExc_RuntimeError, "floodsum: stopped, but no Python error was pending");
        case floodsum::outcome_kind::internal:
            break;
    }
    raise(PyExc_RuntimeError, std::string("floodsum failed: ") + outcome.message +
                                  " (a fault of floodsum's own: please report it)");
}

}  // namespace floodsum::python
