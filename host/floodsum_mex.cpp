// The host's entry point for areas = floodsum(vertices, triangles, normals,
// areas, dot_thresh, max_dist): checks every argument before reading it,
// hands the arrays to the core in the classes the caller holds them in, and
// returns the 1 x N row of sums.
//
// Every failure, including every exception from the core and an interrupt
// (Ctrl-C), is turned into one call of the host's error function, made only
// after all memory owned by the call has been freed and every thread has
// been joined: that function does not return, and some hosts unwind nothing.

#include <cstdint>

#include "host/entry.hpp"
#include "host/host_queries.hpp"
#include "host/mesh_arguments.hpp"
#include "mex.h"
#include "patch/patch_areas.hpp"

namespace {

using floodsum_host::call_error;

bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], call_error& error) {
    if (nrhs != 6 || nlhs != 1) {
        floodsum_host::set_error(
            error, "floodsum:usage",
            "Usage: areas = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist).");
        return false;
    }
    floodsum_host::mesh_arguments args;
    if (!floodsum_host::read_mesh_arguments(prhs, args, error)) return false;

    try {
        floodsum::call_options options;
        options.threads = floodsum_host::host_thread_count();
        options.stop_requested = floodsum_host::interrupt_pending;
        // The output is made before the core's own memory, so that a host
        // whose creation call does not return when memory runs out leaves
        // nothing of ours behind.
        plhs[0] = mxCreateDoubleMatrix(1, static_cast<mwSize>(args.mesh.n), mxREAL);
        floodsum_host::output_guard output(plhs[0]);
        floodsum::worker_pool pool(floodsum::call_threads(args.mesh, options),
                                   options.stop_requested);
        const floodsum::patch_input input = floodsum::prepare_patch_input(args.mesh, pool, options);
        floodsum::compute_patch_areas(input, args.areas, args.dot_thresh, args.max_dist,
                                      mxGetPr(plhs[0]), pool, options);
        output.keep();
        return true;
    } catch (...) {
        floodsum_host::set_error_from_exception(error, "floodsum");
    }
    return false;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    floodsum_host::run_entry("floodsum", [&](call_error& error) { return run(nlhs, plhs, nrhs, prhs, error); });
}
