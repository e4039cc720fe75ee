// The test side of the stand-in host: making arrays, what the error call
// raises, and what the host can be told to answer. Each part lives in the
// library of the calls it steers: arrays in libmx, the thread setting, the
// printer and the error in libmex, the interrupt flag in libut.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "mex.h"

namespace fake_host {

enum class array_class {
    double_class, single_class, int8_class, uint8_class, int16_class, uint16_class, int32_class,
    uint32_class, int64_class, uint64_class, logical_class, char_class, cell_class, struct_class
};

struct array_spec {
    array_class kind = array_class::double_class;
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool complex = false;
    bool sparse = false;
    // Values, column-major, converted to the class's element type (numeric
    // classes only); when shorter than rows x cols the array claims its
    // shape without the memory behind it, and its data is null.
    std::vector<double> values;
};

// What mexErrMsgIdAndTxt raises in place of returning.
struct host_error : std::runtime_error {
    host_error(std::string id_, const std::string& message)
        : std::runtime_error(message), id(std::move(id_)) {}
    std::string id;
};

// What the host throws when it ends a call on its own (its Ctrl-C or
// out-of-memory handling): not an std::exception, and not for the entry
// point to catch. The arrays the call made are then the host's to free.
struct host_unwinding {};

// Arrays destroyed while an exception was unwinding the stack: a destructor
// that destroyed a host array. Never right: the host frees what a call made
// when it ends the call itself.
STAND_IN_MX_API std::size_t arrays_destroyed_while_unwinding();

struct array_deleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using array_ptr = std::unique_ptr<mxArray, array_deleter>;

STAND_IN_MX_API array_ptr make_array(const array_spec& spec);
// `value` as an array of class `kind` holds it, read back as a double:
// rounded to single, or converted to an integer class as the host converts
// (saturating, NaN to 0). Other classes give the value unchanged.
STAND_IN_MX_API double stored_value(array_class kind, double value);
// A full real double matrix of the given shape holding `values`.
STAND_IN_MX_API array_ptr make_matrix(std::size_t rows, std::size_t cols, std::vector<double> values);

// How utIsInterruptPending answers: true while `pending` is set. A test
// sets it before a call, or asks for it to be set as the first progress line
// is printed: mexPrintf sets it at the end of that line, the progress
// writer returns, and the next stop check sees the flag.
struct interrupt_setting {
    bool pending = false;
    bool at_first_progress_line = false;
};
STAND_IN_UT_API interrupt_setting& host_interrupt();

// Arrays alive right now: those made by the tests and by the entry point
// (a struct's fields count too).
STAND_IN_MX_API std::size_t live_arrays();

// The characters of a char array (mxCreateString's); empty for any other.
STAND_IN_MX_API std::string text_of(const mxArray* a);

// How mexCallMATLABWithTrap answers "maxNumCompThreads": with this value, or
// as a failed call when `fails` is set. Also counts the calls.
struct thread_setting {
    double value = 1.0;
    bool fails = false;
    int calls = 0;
};
STAND_IN_MEX_API thread_setting& host_threads();

// What the host's printer shows: the text mexPrintf wrote, and the length
// of that text at each flush (each call of the function drawnow through
// mexCallMATLABWithTrap), with the time of the flush and the text of its
// argument. Every command evaluated as a string is recorded in `evaluated`.
// With `drawnow_fails` set, drawnow answers with an error object, as a host
// without a display might.
struct screen {
    std::string text;
    std::vector<std::size_t> flushed_at;
    std::vector<std::chrono::steady_clock::time_point> flush_times;
    std::vector<std::string> flush_arguments;
    std::vector<std::string> evaluated;
    bool drawnow_fails = false;
    // Lines mexPrintf has written. When the line it writes is line
    // `slow_line` (counted from 1), it returns only `slow_for` later.
    int lines = 0;
    int slow_line = 0;
    std::chrono::milliseconds slow_for{0};
    // When the line it writes is line `unwind_at_line`, mexPrintf throws
    // host_unwinding once the line is written.
    int unwind_at_line = 0;
};
STAND_IN_MEX_API screen& host_screen();

// Aborts the program unless called from the thread that first called the
// host: the host may only be called from the thread that called the entry
// point. Every call of the stand-in host makes this check.
STAND_IN_MX_API void check_thread();

}  // namespace fake_host
