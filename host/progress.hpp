// The progress line of a call, written through the host: mexPrintf puts it
// where the user sees it (the command window, evalc, the diary, a worker's
// log), and a flush makes it show while the call still runs. Only code in
// host/ includes this header.
#pragma once

#include <sstream>
#include <string>

#include "host/host_queries.hpp"
#include "mex.h"
#include "util/parallel.hpp"

namespace floodsum_host {

// The text of one progress line: `percent` as a default-state stream writes
// a double (general notation, precision 6), then "%" and a line feed.
inline std::string progress_text(double percent) {
    std::ostringstream line;
    line << percent << "%\n";
    return line.str();
}

// Writes the progress line of `percent` through the host and flushes it.
// Calling thread only. Throws floodsum::stopped_error when a Ctrl-C arrives
// during the flush.
inline void write_progress(double percent) {
    mexPrintf("%s", progress_text(percent).c_str());
#if defined(HAVE_OCTAVE)
    // Octave's evaluator answers a pending Ctrl-C by throwing its own
    // exception and marking the interrupt as taken, which would hide it
    // from our stop check: the flush is skipped while one is pending, and
    // one that arrives during the flush ends the call as an interrupt.
    // stdout and fflush are called as functions, not evaluated as a
    // statement: a statement runs in the caller's workspace, where it would
    // set `ans` and could meet a variable named fflush or stdout. A flush
    // that fails (trapped) only leaves the line unflushed.
    if (interrupt_pending()) return;
    mxArray* stream = nullptr;
    try {
        mxArray* failure = mexCallMATLABWithTrap(1, &stream, 0, nullptr, "stdout");
        if (failure == nullptr && stream != nullptr)
            failure = mexCallMATLABWithTrap(0, nullptr, 1, &stream, "fflush");
        if (failure != nullptr) mxDestroyArray(failure);
    } catch (...) {
        if (stream != nullptr) mxDestroyArray(stream);
        throw floodsum::stopped_error();
    }
    if (stream != nullptr) mxDestroyArray(stream);
#else
    // drawnow shows the line in the desktop's Command Window; its trapped
    // error (no display, say) is of no interest here.
    if (mxArray* failure = mexEvalStringWithTrap("drawnow;")) mxDestroyArray(failure);
#endif
}

}  // namespace floodsum_host
