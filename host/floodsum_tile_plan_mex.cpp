// The host's entry point for plan = floodsum_tile_plan(vertices, triangles,
// normals, areas, dot_thresh, max_dist, tiles): checks the six arguments of
// floodsum with floodsum's own checks (the same classes, order, identifiers
// and messages), then cuts the mesh into tiles, reading the arrays in the
// classes the caller holds them in, and returns where the tiles lie:
//   plan.whole  true when one plain floodsum call is the whole work
//   plan.tiles  1 x T struct array, each with (one-based, int32)
//     vertex_ids  1 x k  vertices of the whole mesh the tile holds, ascending
//     seeds       1 x s  positions in vertex_ids of the tile's own seeds
//     triangles   3 x t  the tile's triangles, corners as positions in vertex_ids
// The m-files floodsum_tiles and floodsum_tiled are its callers, and its
// errors read as floodsum's.
//
// Like floodsum's entry, every failure, an interrupt (Ctrl-C) among them,
// becomes one call of the host's error function, made after all memory
// owned by the call has been freed and every thread has been joined.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/entry.hpp"
#include "host/host_queries.hpp"
#include "host/mesh_arguments.hpp"
#include "mex.h"
#include "tile/tiles.hpp"

namespace {

using floodsum_host::call_error;

bool check_arguments(int nlhs, int nrhs, const mxArray* prhs[],
                     floodsum_host::mesh_arguments& args, call_error& error) {
    if (nrhs != 7 || nlhs != 1) {
        floodsum_host::set_error(error, "floodsum:usage",
                                 "Usage: plan = floodsum_tile_plan(vertices, triangles, normals, "
                                 "areas, dot_thresh, max_dist, tiles).");
        return false;
    }
    if (!floodsum_host::read_mesh_arguments(prhs, args, error)) return false;
    if (!floodsum_host::is_real_array(prhs[6]) || mxGetNumberOfElements(prhs[6]) != 1 ||
        !(floodsum_host::first_value(prhs[6]) >= 1.0)) {
        floodsum_host::set_error(error, "floodsum:badOption",
                                 "Argument 'tiles' must be one number of tiles, at least 1.");
        return false;
    }
    return true;
}

// A rows x (values / rows) int32 matrix of values + 1 (one-based).
mxArray* one_based(const std::vector<std::int32_t>& values, std::size_t rows) {
    mxArray* a = mxCreateNumericMatrix(rows, values.size() / rows, mxINT32_CLASS, mxREAL);
    auto* data = static_cast<std::int32_t*>(mxGetData(a));
    for (std::size_t i = 0; i < values.size(); ++i) data[i] = values[i] + 1;
    return a;
}

// Puts the plan into `slot` as the struct described at the top, the struct
// in the slot from the start so that a failure leaves it to run_entry; each
// tile's vectors are freed as soon as they are copied, so that the plan is
// never held twice.
void plan_to_struct(floodsum::tile_plan& plan, mxArray*& slot) {
    const char* plan_fields[] = {"whole", "tiles"};
    const char* tile_fields[] = {"vertex_ids", "seeds", "triangles"};
    slot = mxCreateStructMatrix(1, 1, 2, plan_fields);
    mxSetField(slot, 0, "whole", mxCreateLogicalScalar(plan.whole));
    mxArray* tiles = mxCreateStructMatrix(1, plan.tiles.size(), 3, tile_fields);
    mxSetField(slot, 0, "tiles", tiles);
    for (std::size_t k = 0; k < plan.tiles.size(); ++k) {
        floodsum::tile t = std::move(plan.tiles[k]);
        mxSetField(tiles, k, "vertex_ids", one_based(t.vertex_ids, 1));
        mxSetField(tiles, k, "seeds", one_based(t.seeds, 1));
        mxSetField(tiles, k, "triangles", one_based(t.triangles, 3));
    }
}

// The body of the entry (see run_entry): true with plhs[0] set, or false
// with `error` set; throws what the tiler throws.
bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], call_error& error) {
    floodsum_host::mesh_arguments args;
    if (!check_arguments(nlhs, nrhs, prhs, args, error)) return false;
    // At least 1 (checked), and a count above INT32_MAX asks for no more.
    const double asked = std::min(floodsum_host::first_value(prhs[6]), static_cast<double>(INT32_MAX));
    const auto wanted = static_cast<std::int32_t>(asked);

    floodsum::tile_plan plan =
        floodsum::plan_tiles(args.mesh, args.dot_thresh, args.max_dist, wanted, floodsum_host::host_run());
    plan_to_struct(plan, plhs[0]);
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    floodsum_host::run_entry("floodsum", nlhs, plhs,
                            [&](call_error& error) { return run(nlhs, plhs, nrhs, prhs, error); });
}
