// What an entry point asks the host on the calling thread: its thread
// setting and its interrupt flag. Only code in host/ includes this header.
#pragma once

#include "host/mesh_arguments.hpp"
#include "mex.h"
#include "util/thread_policy.hpp"
#include "util/worker_pool.hpp"

#if defined(HAVE_OCTAVE)
#include <octave/quit.h>
#else
// MATLAB's own interrupt flag, from libut: extension functions declare it
// themselves.
extern "C" bool utIsInterruptPending(void);
#endif

namespace floodsum_host {

// True once the user has pressed Ctrl-C. Reads the host's flag and leaves
// it set, so that the host handles the interrupt as usual once the call
// has ended. Calling thread only.
inline bool interrupt_pending() {
#if defined(HAVE_OCTAVE)
    return octave_interrupt_state > 0;
#else
    return utIsInterruptPending();
#endif
}

// The host's computational-thread setting (maxNumCompThreads), asked on the
// calling thread; the CPUs this process may use if the host cannot say.
inline unsigned host_thread_count() {
    mxArray* answer[1] = {nullptr};
    mxArray* failure = mexCallMATLABWithTrap(1, answer, 0, nullptr, "maxNumCompThreads");
    double setting = 0.0;
    if (failure == nullptr && answer[0] != nullptr && is_real_array(answer[0]) &&
        mxGetNumberOfElements(answer[0]) == 1)
        setting = first_value(answer[0]);
    if (failure != nullptr) mxDestroyArray(failure);
    if (answer[0] != nullptr) mxDestroyArray(answer[0]);
    if (setting >= 1.0 && setting <= 4096.0) return static_cast<unsigned>(setting);
    return floodsum::available_cpus();
}

// The threads and the stop check of a call from the host.
inline floodsum::run_options host_run() { return floodsum::run_options{host_thread_count(), interrupt_pending}; }

}  // namespace floodsum_host
