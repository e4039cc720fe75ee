// The host's entry point for sums = floodsum_tile(vertices, triangles,
// normals, areas, dot_thresh, max_dist, seeds): one floodsum call on a
// tile's arrays, which are 3 x k and 3 x t by construction, so that a tile
// of exactly 3 vertices or 3 triangles is taken as it is rather than for a
// matrix passed the wrong way round, flooding only the tile's own seeds
// (all vertices without them). Everything else, the errors among them, is
// floodsum's (see host/flood_call.hpp); floodsum_tile_sums is its caller.

#include "host/flood_call.hpp"
#include "host/entry.hpp"
#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    floodsum_host::run_entry("floodsum", nlhs, plhs, [&](floodsum_host::call_error& error) {
        return floodsum_host::run_flood(
            nlhs, plhs, nrhs, prhs,
            "Usage: sums = floodsum_tile(vertices, triangles, normals, areas, dot_thresh, "
            "max_dist[, seeds]).",
            true, error);
    });
}
