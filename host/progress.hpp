// The progress lines of a call, written through the host: mexPrintf puts
// them where the user sees them (the command window, evalc, the diary, a
// worker's log), and a flush, at most about 10 times a second, makes them
// show while the call still runs. Only code in host/ includes this header.
#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include "host/host_queries.hpp"
#include "mex.h"
#include "util/errors.hpp"
#include "util/progress_text.hpp"

namespace floodsum_host {

// The least time from the end of one flush of the host's output to the
// next: a flush runs the host's event loop, which costs more than a line.
inline constexpr std::chrono::milliseconds flush_interval{100};

// Makes what mexPrintf wrote show now, through a function call (never a
// statement evaluated in the caller's workspace, where a variable could
// stand in for the function). Calling thread only. Throws
// floodsum::stopped_error when a Ctrl-C arrives during an Octave flush.
inline void flush_host_output() {
#if defined(HAVE_OCTAVE)
    // fflush(stdout). Octave's evaluator answers a Ctrl-C that arrives
    // during the call by throwing its interrupt exception and marking the
    // interrupt as taken, which would hide it from our stop check: it ends
    // the call as an interrupt of floodsum's. A flush that fails (trapped)
    // only leaves the line unflushed.
    mxArray* stream = nullptr;
    try {
        mxArray* failure = mexCallMATLABWithTrap(1, &stream, 0, nullptr, "stdout");
        if (failure == nullptr && stream != nullptr)
            failure = mexCallMATLABWithTrap(0, nullptr, 1, &stream, "fflush");
        if (failure != nullptr) mxDestroyArray(failure);
    } catch (const octave::interrupt_exception&) {
        if (stream != nullptr) mxDestroyArray(stream);
        throw floodsum::stopped_error();
    }
    if (stream != nullptr) mxDestroyArray(stream);
#else
    // drawnow("nocallbacks") shows the line in the desktop's Command Window
    // and defers the caller's callbacks (figures', timers') to the next full
    // drawnow, so that none runs in the middle of the call; its trapped
    // error (no display, say) is of no interest here. A host that reports
    // its memory running out as std::bad_alloc gets its argument back first.
    mxArray* option = mxCreateString("nocallbacks");
    mxArray* failure = nullptr;
    try {
        failure = mexCallMATLABWithTrap(0, nullptr, 1, &option, "drawnow");
    } catch (const std::exception&) {
        mxDestroyArray(option);
        throw;
    }
    if (failure != nullptr) mxDestroyArray(failure);
    mxDestroyArray(option);
#endif
}

// Writes the progress lines of one call through the host, and flushes them
// at most once every flush_interval (the first line at once), never while a
// Ctrl-C is pending: the host's flush would take it (Octave) or could leave
// the call without returning (MATLAB). A line left unflushed shows with
// the next flush, or when the call ends. Calling thread only.
class progress_printer {
public:
    // Writes the line of `percent`. Throws floodsum::stopped_error when a
    // Ctrl-C arrives during a flush (Octave).
    void write(double percent) {
        mexPrintf("%s", floodsum::progress_text(percent).c_str());
        if (last_flush_ && std::chrono::steady_clock::now() - *last_flush_ < flush_interval) return;
        if (interrupt_pending()) return;
        flush_host_output();
        last_flush_ = std::chrono::steady_clock::now();
    }

private:
    std::optional<std::chrono::steady_clock::time_point> last_flush_;
};

}  // namespace floodsum_host
