// The host's entry point for areas = floodsum(vertices, triangles, normals,
// areas, dot_thresh, max_dist) (see host/flood_call.hpp).
//
// Every failure, including every exception from the core and an interrupt
// (Ctrl-C), is turned into one call of the host's error function, made only
// after all memory owned by the call has been freed and every thread has
// been joined: that function does not return, and some hosts unwind nothing.

#include "host/entry.hpp"
#include "host/flood_call.hpp"
#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    floodsum_host::run_entry("floodsum", nlhs, plhs, [&](floodsum_host::call_error& error) {
        return floodsum_host::run_flood(
            nlhs, plhs, nrhs, prhs,
            "Usage: areas = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist).",
            false, error);
    });
}
