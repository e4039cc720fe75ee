// How an entry point ends: the error of a failed call, kept in the entry
// point's own frame and reported through the host's error call once all
// memory of the call is gone, the output arrays of a failed call among it.
// Only code in host/ includes this header.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <exception>

#include "mex.h"
#include "util/errors.hpp"

// The host code reads arrays through the separate-complex API (mxGetPr, and
// mxGetData for the other classes), the one every build names: -R2017b for
// MATLAB's mex, R2017b for CMake's matlab_add_mex; Octave's is the same.
#if defined(MX_HAS_INTERLEAVED_COMPLEX) && MX_HAS_INTERLEAVED_COMPLEX
#error "floodsum's host code uses the separate-complex API: build it with -R2017b, not -R2018a"
#endif

#if defined(HAVE_OCTAVE)
#include <octave/quit.h>

// Octave's error call, from liboctinterp (octave/error.h, which cannot be
// included beside mex.h): raises the error with the message as given.
[[noreturn]] extern void error_with_id(const char* id, const char* format, ...);
#endif

namespace floodsum_host {

// The error of a failed call, kept in the entry point's own frame so that
// reporting it needs nothing that could leak.
struct call_error {
    const char* id = "";
    char message[320] = {};
};

// Sets `error` to the identifier `id` and the message that `format` and the
// arguments after it print, cut to the message's room. MinGW's printf
// attribute checks Microsoft's rules; its C++ library prints by the C
// standard's (%zu among them), which gnu_printf checks.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 3, 4)))
#elif defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
inline void set_error(call_error& error, const char* id, const char* format, ...) {
    error.id = id;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error.message, sizeof error.message, format, args);
    va_end(args);
}

// Sets `error` for the exception being handled; call it in a catch block.
// `name` names the function in the message of a failure of its own.
inline void set_error_from_exception(call_error& error, const char* name) {
    const floodsum::call_outcome outcome = floodsum::current_outcome(name);
    set_error(error, outcome.id, "%s", outcome.message);
}

// The body of an entry point: runs `run(error)`, which returns true on
// success or false with `error` set, and on failure ends the call through
// the host's error call. The output slots plhs[0 .. max(nlhs, 1) - 1] start
// empty, and `run` puts every array it makes into one of them as soon as it
// is made. On failure run_entry destroys those arrays itself, before the
// error call, which does not return (never from a destructor: one runs
// while the host unwinds a call, and the host then frees the call's arrays
// itself). So the error call is made after everything `run` owned is gone.
// Only floodsum's own failures (std::exception) become its errors; any
// other exception is the host's own unwinding out of one of its calls (its
// Ctrl-C or out-of-memory handling) and passes through untouched, as do
// Octave's own exceptions, which are std::exceptions too.
// `name` is the function the user called, as its errors name it: Octave
// puts it before the message ("floodsum: ..."), as its mexErrMsgIdAndTxt
// does with the compiled function's own name, so that the entries behind
// one function all read as that function's.
template <class body>
void run_entry(const char* name, int nlhs, mxArray* plhs[], body&& run) {
    const int slots = nlhs > 1 ? nlhs : 1;
    for (int i = 0; i < slots; ++i) plhs[i] = nullptr;
    call_error error;
    bool ok = false;
    try {
        ok = run(error);
#if defined(HAVE_OCTAVE)
    } catch (const octave::execution_exception&) {
        throw;
    } catch (const octave::interrupt_exception&) {
        throw;
    } catch (const octave::exit_exception&) {
        throw;
#endif
    } catch (const std::exception&) {
        set_error_from_exception(error, name);
    }
    if (ok) return;
    for (int i = 0; i < slots; ++i) {
        if (plhs[i] != nullptr) mxDestroyArray(plhs[i]);
        plhs[i] = nullptr;
    }
#if defined(HAVE_OCTAVE)
    error_with_id(error.id, "%s: %s", name, error.message);
#else
    mexErrMsgIdAndTxt(error.id, "%s", error.message);
#endif
}

}  // namespace floodsum_host
