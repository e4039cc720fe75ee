// The Python host's glue around a core call: the call itself without the
// GIL, and the stop check and progress writer that the core calls back on
// this thread, each taking the GIL again for the moment it needs Python.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "python/errors.hpp"

namespace floodsum::python {

// The core's stop check: runs Python's signal handlers, so that Ctrl-C
// raises KeyboardInterrupt here, and stops the call once any Python error
// is pending (a handler's, a failed progress write's, a progress callback's).
bool python_stop_requested();

// The core's progress writer: "<percent>%" and a line feed, formatted as
// std::cout writes it in its default state, through sys.stdout (flushed, as
// std::endl flushes). Nothing when sys.stdout is None. A failing write stays
// the pending error, which stops the call at the next check.
void python_write_progress(double percent);

// Runs `work` without the GIL, then, with the GIL again and every worker
// joined, raises what ended it if it did not finish (see raise_unless_done:
// `n` is the vertex count a bad corner's message gives). No exception
// crosses back into Python with the GIL released. `work` must not touch
// Python objects; arrays it reads or writes are made before, with the GIL.
template <class Work>
void call_without_gil(const std::string& function, py::ssize_t n, Work&& work) {
    std::optional<core_failure> failure;
    {
        py::gil_scoped_release no_gil;
        try {
            work();
        } catch (...) {
            failure = current_failure(function);
        }
    }
    raise_unless_done(failure, n);
}

}  // namespace floodsum::python
