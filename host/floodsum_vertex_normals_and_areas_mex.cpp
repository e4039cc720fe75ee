// The host's entry point for [normals, areas] =
// floodsum_vertex_normals_and_areas(vertices, triangles): checks both
// arguments with floodsum's own checks (the same classes, order,
// identifiers and messages), reads them in the classes the caller holds
// them in, and returns the 3 x N unit normals and the 1 x N areas.
//
// Like floodsum's entry, every failure, an interrupt (Ctrl-C) among them,
// becomes one call of the host's error function, made after all memory
// owned by the call has been freed and every thread has been joined.

#include <vector>

#include "host/entry.hpp"
#include "host/host_queries.hpp"
#include "host/mesh_arguments.hpp"
#include "mesh/vertex_normals_and_areas.hpp"
#include "mex.h"

namespace {

using floodsum_host::call_error;

bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], call_error& error) {
    if (nrhs != 2 || nlhs > 2) {
        floodsum_host::set_error(error, "floodsum:usage",
                                 "Usage: [normals, areas] = floodsum_vertex_normals_and_areas("
                                 "vertices, triangles).");
        return false;
    }
    floodsum_host::mesh_arguments args;
    if (!floodsum_host::read_vertex_arguments(prhs, args, error)) return false;

    // The outputs are made before the core's own memory, as floodsum's
    // are. The areas are computed even when the caller does not take them,
    // then into memory of the call's own.
    const auto n = static_cast<mwSize>(args.mesh.n);
    plhs[0] = mxCreateDoubleMatrix(3, n, mxREAL);
    std::vector<double> unused_areas;
    double* areas = nullptr;
    if (nlhs == 2) {
        plhs[1] = mxCreateDoubleMatrix(1, n, mxREAL);
        areas = mxGetPr(plhs[1]);
    } else {
        unused_areas.resize(static_cast<std::size_t>(n));
        areas = unused_areas.data();
    }
    floodsum::compute_vertex_normals_and_areas(args.mesh, mxGetPr(plhs[0]), areas, floodsum_host::host_run());
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    floodsum_host::run_entry("floodsum_vertex_normals_and_areas", nlhs, plhs, [&](call_error& error) {
        return run(nlhs, plhs, nrhs, prhs, error);
    });
}
