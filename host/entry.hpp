// How an entry point ends: the error of a failed call, kept in the entry
// point's own frame and reported through the host's error call once all
// memory of the call is gone, and the guard that frees an output array a
// failed call leaves behind. Only code in host/ includes this header.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "mex.h"
#include "util/errors.hpp"

#if defined(HAVE_OCTAVE)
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
// the host's error call. That call does not return, so it is made here,
// after everything `run` owned is gone.
// `name` is the function the user called, as its errors name it: Octave
// puts it before the message ("floodsum: ..."), as its mexErrMsgIdAndTxt
// does with the compiled function's own name, so that the entries behind
// one function all read as that function's.
template <class body>
void run_entry(const char* name, body&& run) {
    call_error error;
    bool ok = false;
    try {
        ok = run(error);
    } catch (...) {
        set_error_from_exception(error, name);
    }
    if (ok) return;
#if defined(HAVE_OCTAVE)
    error_with_id(error.id, "%s: %s", name, error.message);
#else
    mexErrMsgIdAndTxt(error.id, "%s", error.message);
#endif
}

// Frees the array in an output slot unless the call succeeded, so that no
// failure leaves a half-written result behind.
class output_guard {
public:
    explicit output_guard(mxArray*& slot) : slot_(slot) {}
    output_guard(const output_guard&) = delete;
    output_guard& operator=(const output_guard&) = delete;
    ~output_guard() {
        if (!kept_ && slot_ != nullptr) {
            mxDestroyArray(slot_);
            slot_ = nullptr;
        }
    }
    void keep() { kept_ = true; }

private:
    mxArray*& slot_;
    bool kept_ = false;
};

}  // namespace floodsum_host
