// How the Python host reports a failure: the exception a core call's failure
// becomes, raised with the GIL held once every worker has joined.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "io/mesh_file.hpp"
#include "util/errors.hpp"

namespace floodsum::python {

namespace py = pybind11;

// Sets `type` with `message` as the pending Python error and throws
// py::error_already_set, which pybind11 hands back to Python as it is.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// MemoryError: the mesh, or a copy of one of its arrays, does not fit.
[[noreturn]] void raise_out_of_memory();

// What ended a core call that did not finish: the outcome both hosts read
// from an exception, or the error of a mesh file that could not be read.
struct core_failure {
    floodsum::call_outcome outcome;
    std::optional<floodsum::mesh_file_error> file;
};

// The failure of the exception being handled; call it in a catch block. Needs
// no GIL. `function` names the call in the message of an exception of no
// known kind.
core_failure current_failure(const std::string& function);

// Raises what ended a core call, or returns when `failure` is empty and no
// Python error is pending. A pending Python error (KeyboardInterrupt, a
// signal handler's, a progress write's or callback's) is what stopped the
// call, and is raised as it is. A mesh file's error is the OSError that
// open() would raise where there is one (FileNotFoundError,
// IsADirectoryError, PermissionError), else ValueError; a corner naming no
// vertex among `n` is IndexError; running out of memory is MemoryError; any
// other failure is RuntimeError. Call it with the GIL held.
void raise_unless_done(const std::optional<core_failure>& failure, py::ssize_t n);

}  // namespace floodsum::python
