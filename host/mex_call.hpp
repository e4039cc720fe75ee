// What every entry point of this module needs from the host: the checks of
// floodsum's six mesh arguments in their fixed order, readers that hand the
// core each array in the class the caller holds it in, the host's thread
// setting, its interrupt flag, and one error report made after all memory
// of the call is gone. Only code in host/ includes this header.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

#include "mex.h"
#include "util/arrays.hpp"
#include "util/mesh_arrays.hpp"
#include "util/parallel.hpp"

#if defined(HAVE_OCTAVE)
#include <octave/quit.h>
#else
// MATLAB's own interrupt flag, from libut: extension functions declare it
// themselves.
extern "C" bool utIsInterruptPending(void);
#endif

namespace floodsum_host {

// The error of a failed call, kept in the entry point's own frame so that
// reporting it needs nothing that could leak.
struct call_error {
    const char* id = "";
    char message[320] = {};
};

#if defined(__GNUC__)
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
    try {
        throw;
    } catch (const std::out_of_range& e) {
        set_error(error, "floodsum:badCorner", "%s", e.what());
    } catch (const std::bad_alloc&) {
        set_error(error, "floodsum:outOfMemory",
                  "Out of memory: the mesh is too large for the memory available.");
    } catch (const floodsum::stopped_error&) {
        set_error(error, "floodsum:interrupted", "Interrupted: no result was returned.");
    } catch (const std::exception& e) {
        set_error(error, "floodsum:internal", "%s", e.what());
    } catch (...) {
        set_error(error, "floodsum:internal", "%s failed for an unknown reason.", name);
    }
}

// The body of an entry point: runs `run(error)`, which returns true on
// success or false with `error` set, and on failure ends the call through
// the host's error call. That call does not return, so it is made here,
// after everything `run` owned is gone.
template <class body>
void run_entry(const char* name, body&& run) {
    call_error error;
    bool ok = false;
    try {
        ok = run(error);
    } catch (...) {
        set_error(error, "floodsum:internal", "%s failed for an unknown reason.", name);
    }
    if (!ok) mexErrMsgIdAndTxt(error.id, "%s", error.message);
}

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

inline const char* const argument_names[6] = {"vertices", "triangles", "normals",
                                              "areas",    "dot_thresh", "max_dist"};

inline bool is_real_full(const mxArray* a) { return !mxIsComplex(a) && !mxIsSparse(a); }

// Positions, normals, areas and thresholds: double or single.
inline bool is_real_array(const mxArray* a) {
    const mxClassID kind = mxGetClassID(a);
    return (kind == mxDOUBLE_CLASS || kind == mxSINGLE_CLASS) && is_real_full(a);
}

// Triangle corners: double or any integer class.
inline bool is_corner_array(const mxArray* a) {
    switch (mxGetClassID(a)) {
        case mxDOUBLE_CLASS:
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS:
            return is_real_full(a);
        default:
            return false;
    }
}

// An array that passed is_real_array, read in place.
inline floodsum::real_array real_data(const mxArray* a) {
    if (mxGetClassID(a) == mxSINGLE_CLASS) return static_cast<const float*>(mxGetData(a));
    return static_cast<const double*>(mxGetData(a));
}

// The first element of a non-empty array that passed is_real_array.
inline double first_value(const mxArray* a) {
    return std::visit([](auto values) { return static_cast<double>(values[0]); }, real_data(a));
}

// An array that passed is_corner_array, read in place; corners count from 1.
inline floodsum::corner_array corner_data(const mxArray* a) {
    const void* data = mxGetData(a);
    switch (mxGetClassID(a)) {
        case mxINT8_CLASS: return floodsum::corner_array(static_cast<const std::int8_t*>(data));
        case mxUINT8_CLASS: return floodsum::corner_array(static_cast<const std::uint8_t*>(data));
        case mxINT16_CLASS: return floodsum::corner_array(static_cast<const std::int16_t*>(data));
        case mxUINT16_CLASS: return floodsum::corner_array(static_cast<const std::uint16_t*>(data));
        case mxINT32_CLASS: return floodsum::corner_array(static_cast<const std::int32_t*>(data));
        case mxUINT32_CLASS: return floodsum::corner_array(static_cast<const std::uint32_t*>(data));
        case mxINT64_CLASS: return floodsum::corner_array(static_cast<const std::int64_t*>(data));
        case mxUINT64_CLASS: return floodsum::corner_array(static_cast<const std::uint64_t*>(data));
        default: return floodsum::corner_array(static_cast<const double*>(data));
    }
}

// floodsum's six mesh arguments, checked and ready for the core.
struct mesh_arguments {
    floodsum::mesh_arrays mesh;  // vertices, triangles, normals and their counts
    floodsum::real_array areas;
    double dot_thresh = 0.0;
    double max_dist = 0.0;
};

// Checks args[0 .. 5] as floodsum's vertices, triangles, normals, areas,
// dot_thresh and max_dist, in a fixed order, each check before anything it
// protects is read. Returns false with `error` set at the first failure,
// else true with `out` filled.
inline bool read_mesh_arguments(const mxArray* const args[], mesh_arguments& out,
                                call_error& error) {
    const std::size_t n = mxGetN(args[0]);
    const std::size_t m = mxGetN(args[1]);

    // A count of 3 columns is taken for a matrix passed the wrong way round.
    if (n == 3) {
        set_error(error, "floodsum:transposedVertices",
                  "It seems like you only have 3 vertices. Please try to transpose the input "
                  "matrix.");
        return false;
    }
    if (m == 3) {
        set_error(error, "floodsum:transposedTriangles",
                  "It seems like you only have 3 triangles. Please try to transpose the input "
                  "matrix.");
        return false;
    }
    if (n != mxGetN(args[2])) {
        set_error(error, "floodsum:normalCount", "Each point must be given a normal.");
        return false;
    }
    if (mxGetM(args[2]) != 3) {
        set_error(error, "floodsum:transposedNormals",
                  "It seems like you only have 3 normals. Please try to transpose the input "
                  "matrix.");
        return false;
    }

    for (int i = 0; i < 6; ++i) {
        if (i == 1 ? !is_corner_array(args[i]) : !is_real_array(args[i])) {
            set_error(error, "floodsum:argumentClass",
                      i == 1 ? "Argument '%s' must be a real, full double or integer array "
                               "(int8 to uint64)."
                             : "Argument '%s' must be a real, full double or single array.",
                      argument_names[i]);
            return false;
        }
    }
    if (mxGetM(args[0]) != 3) {
        set_error(error, "floodsum:vertexRows",
                  "Argument 'vertices' must be 3 x N: one column (x, y, z) per vertex.");
        return false;
    }
    if (m > 0 && mxGetM(args[1]) != 3) {
        set_error(error, "floodsum:triangleRows",
                  "Argument 'triangles' must be 3 x M: one column of three one-based vertex "
                  "numbers per triangle.");
        return false;
    }
    if (n > static_cast<std::size_t>(INT32_MAX) || m > static_cast<std::size_t>(INT32_MAX)) {
        set_error(error, "floodsum:tooLarge",
                  "Argument '%s' has more than %d columns, the most floodsum can index.",
                  n > static_cast<std::size_t>(INT32_MAX) ? "vertices" : "triangles", INT32_MAX);
        return false;
    }
    if (mxGetNumberOfElements(args[3]) != n) {
        set_error(error, "floodsum:areaCount",
                  "Argument 'areas' must hold one value per vertex: %zu values, not %zu.", n,
                  static_cast<std::size_t>(mxGetNumberOfElements(args[3])));
        return false;
    }
    for (int i = 4; i < 6; ++i) {
        if (mxGetNumberOfElements(args[i]) == 0) {
            set_error(error, "floodsum:emptyThreshold",
                      "Argument '%s' must not be empty: give one number.", argument_names[i]);
            return false;
        }
    }

    out.mesh.vertices = real_data(args[0]);
    out.mesh.n = static_cast<std::int32_t>(n);
    out.mesh.triangles = corner_data(args[1]);
    out.mesh.m = static_cast<std::int32_t>(m);
    out.mesh.normals = real_data(args[2]);
    out.areas = real_data(args[3]);
    out.dot_thresh = first_value(args[4]);
    out.max_dist = first_value(args[5]);
    return true;
}

// The host's computational-thread setting (maxNumCompThreads), asked on the
// calling thread; the hardware's thread count if the host cannot say.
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
    return std::max(1u, std::thread::hardware_concurrency());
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
