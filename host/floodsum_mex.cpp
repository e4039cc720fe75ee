// The host's entry point for areas = floodsum(vertices, triangles, normals,
// areas, dot_thresh, max_dist): checks every argument before reading it,
// hands the arrays to the core and returns the 1 x N row of sums.
//
// This is the only code that includes the host's interface. Every failure,
// including every exception from the core, is turned into one call of the
// host's error function, made only after all memory owned by the call has
// been freed: that function does not return, and some hosts unwind nothing.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

#include "mex.h"
#include "patch/patch_areas.hpp"

namespace {

// The error of a failed call, kept in mexFunction's own frame so that
// reporting it needs nothing that could leak.
struct call_error {
    const char* id = "";
    char message[320] = {};
};

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void set_error(call_error& error, const char* id, const char* format, ...) {
    error.id = id;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error.message, sizeof error.message, format, args);
    va_end(args);
}

const char* const argument_names[6] = {"vertices", "triangles", "normals",
                                       "areas",    "dot_thresh", "max_dist"};

bool is_real_double(const mxArray* a) {
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

// Checks everything the core will read, in a fixed order, before any of it
// is read. Returns false with `error` set at the first failure.
bool check_arguments(int nlhs, int nrhs, const mxArray* prhs[], call_error& error) {
    if (nrhs != 6 || nlhs != 1) {
        set_error(error, "floodsum:usage",
                  "Usage: areas = floodsum(vertices, triangles, normals, areas, dot_thresh, "
                  "max_dist).");
        return false;
    }
    const std::size_t n = mxGetN(prhs[0]);
    const std::size_t m = mxGetN(prhs[1]);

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
    if (n != mxGetN(prhs[2])) {
        set_error(error, "floodsum:normalCount", "Each point must be given a normal.");
        return false;
    }
    if (mxGetM(prhs[2]) != 3) {
        set_error(error, "floodsum:transposedNormals",
                  "It seems like you only have 3 normals. Please try to transpose the input "
                  "matrix.");
        return false;
    }

    for (int i = 0; i < 6; ++i) {
        if (!is_real_double(prhs[i])) {
            set_error(error, "floodsum:notRealDouble",
                      "Argument '%s' must be a real, full (not sparse) double array.",
                      argument_names[i]);
            return false;
        }
    }
    if (mxGetM(prhs[0]) != 3) {
        set_error(error, "floodsum:vertexRows",
                  "Argument 'vertices' must be 3 x N: one column (x, y, z) per vertex.");
        return false;
    }
    if (m > 0 && mxGetM(prhs[1]) != 3) {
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
    if (mxGetNumberOfElements(prhs[3]) != n) {
        set_error(error, "floodsum:areaCount",
                  "Argument 'areas' must hold one value per vertex: %zu values, not %zu.", n,
                  static_cast<std::size_t>(mxGetNumberOfElements(prhs[3])));
        return false;
    }
    for (int i = 4; i < 6; ++i) {
        if (mxGetNumberOfElements(prhs[i]) == 0) {
            set_error(error, "floodsum:emptyThreshold",
                      "Argument '%s' must not be empty: give one number.", argument_names[i]);
            return false;
        }
    }
    return true;
}

// The host's computational-thread setting (maxNumCompThreads), asked on the
// calling thread; the hardware's thread count if the host cannot say.
unsigned host_thread_count() {
    mxArray* answer[1] = {nullptr};
    mxArray* failure = mexCallMATLABWithTrap(1, answer, 0, nullptr, "maxNumCompThreads");
    double setting = 0.0;
    if (failure == nullptr && answer[0] != nullptr && is_real_double(answer[0]) &&
        mxGetNumberOfElements(answer[0]) == 1)
        setting = mxGetPr(answer[0])[0];
    if (failure != nullptr) mxDestroyArray(failure);
    if (answer[0] != nullptr) mxDestroyArray(answer[0]);
    if (setting >= 1.0 && setting <= 4096.0) return static_cast<unsigned>(setting);
    return std::max(1u, std::thread::hardware_concurrency());
}

// Frees the output array unless the call succeeded, so that no failure
// leaves a half-written result behind.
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

bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], call_error& error) {
    if (!check_arguments(nlhs, nrhs, prhs, error)) return false;
    const auto n = static_cast<std::int32_t>(mxGetN(prhs[0]));
    const auto m = static_cast<std::int32_t>(mxGetN(prhs[1]));

    try {
        const unsigned threads = host_thread_count();
        // The output is made before the core's own memory, so that a host
        // whose creation call does not return when memory runs out leaves
        // nothing of ours behind.
        plhs[0] = mxCreateDoubleMatrix(1, static_cast<mwSize>(n), mxREAL);
        output_guard output(plhs[0]);
        floodsum::call_options options;
        options.threads = threads;
        const floodsum::patch_input input = floodsum::prepare_patch_input(
            mxGetPr(prhs[0]), n, mxGetPr(prhs[1]), m, mxGetPr(prhs[2]), options);
        floodsum::compute_patch_areas(input, mxGetPr(prhs[3]), mxGetPr(prhs[4])[0],
                                      mxGetPr(prhs[5])[0], mxGetPr(plhs[0]), options);
        output.keep();
        return true;
    } catch (const std::out_of_range& e) {
        set_error(error, "floodsum:badCorner", "%s", e.what());
    } catch (const std::bad_alloc&) {
        set_error(error, "floodsum:outOfMemory",
                  "Out of memory: the mesh is too large for the memory available.");
    } catch (const std::exception& e) {
        set_error(error, "floodsum:internal", "%s", e.what());
    } catch (...) {
        set_error(error, "floodsum:internal", "floodsum failed for an unknown reason.");
    }
    return false;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    call_error error;
    bool ok = false;
    try {
        ok = run(nlhs, plhs, nrhs, prhs, error);
    } catch (...) {
        set_error(error, "floodsum:internal", "floodsum failed for an unknown reason.");
    }
    if (!ok) mexErrMsgIdAndTxt(error.id, "%s", error.message);
}
