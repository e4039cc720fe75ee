// One floodsum call as an entry point makes it: checks every argument
// before reading it, hands the arrays to the core in the classes the caller
// holds them in, and returns the 1 x N row of sums, printing the progress
// lines through the host. Only code in host/ includes this header.
#pragma once

#include <cstdint>

#include "host/entry.hpp"
#include "host/host_queries.hpp"
#include "host/mesh_arguments.hpp"
#include "host/progress.hpp"
#include "mex.h"
#include "patch/patch_areas.hpp"
#include "util/worker_pool.hpp"

namespace floodsum_host {

// Runs the call of the arguments prhs[0 .. 5], as the body of run_entry:
// returns true with plhs[0] set, or false with `error` set (`usage` for a
// call without six inputs and one output); throws what the core throws.
// `shape_known` as for read_mesh_arguments.
inline bool run_flood(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                      const char* usage, bool shape_known, call_error& error) {
    if (nrhs != 6 || nlhs != 1) {
        set_error(error, "floodsum:usage", "%s", usage);
        return false;
    }
    mesh_arguments args;
    if (!read_mesh_arguments(prhs, args, error, shape_known)) return false;

    progress_printer printer;
    const auto progress = [&printer](double percent) { printer.write(percent); };
    // The output is made before the core's own memory, so that a host
    // whose creation call does not return when memory runs out leaves
    // nothing of ours behind.
    plhs[0] = mxCreateDoubleMatrix(1, static_cast<mwSize>(args.mesh.n), mxREAL);
    const floodsum::run_options run = host_run();
    floodsum::worker_pool pool(floodsum::call_threads(args.mesh, run.threads), run.stop_requested);
    const floodsum::patch_input input = floodsum::prepare_patch_input(args.mesh, pool);
    floodsum::compute_patch_areas(input, args.areas, args.dot_thresh, args.max_dist, mxGetPr(plhs[0]), pool,
                                  progress);
    return true;
}

}  // namespace floodsum_host
