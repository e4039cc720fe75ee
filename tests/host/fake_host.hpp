// The test side of the stand-in host: making arrays, what the error call
// raises, and what the host can be told to answer.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"

namespace fake_host {

enum class array_class { double_class, single_class, int32_class, logical_class, char_class, cell_class };

struct array_spec {
    array_class kind = array_class::double_class;
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool complex = false;
    bool sparse = false;
    // Values, column-major; when shorter than rows x cols the array claims
    // its shape without the memory behind it, and its data is null.
    std::vector<double> values;
};

// What mexErrMsgIdAndTxt raises in place of returning.
struct host_error : std::runtime_error {
    host_error(std::string id_, const std::string& message)
        : std::runtime_error(message), id(std::move(id_)) {}
    std::string id;
};

struct array_deleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using array_ptr = std::unique_ptr<mxArray, array_deleter>;

array_ptr make_array(const array_spec& spec);
// A full real double matrix of the given shape holding `values`.
array_ptr make_matrix(std::size_t rows, std::size_t cols, std::vector<double> values);

// Arrays alive right now: those made by the tests and by the entry point.
std::size_t live_arrays();

// How mexCallMATLABWithTrap answers "maxNumCompThreads": with this value, or
// as a failed call when `fails` is set. Also counts the calls.
struct thread_setting {
    double value = 1.0;
    bool fails = false;
    int calls = 0;
};
thread_setting& host_threads();

}  // namespace fake_host
