// One floodsum call as an entry point makes it: checks every argument
// before reading it, hands the arrays to the core in the classes the caller
// holds them in, and returns the 1 x N row of sums, printing the progress
// lines through the host. Only code in host/ includes this header.
#pragma once

#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include "host/entry.hpp"
#include "host/host_queries.hpp"
#include "host/mesh_arguments.hpp"
#include "host/progress.hpp"
#include "mex.h"
#include "patch/patch_areas.hpp"
#include "util/worker_pool.hpp"

namespace floodsum_host {

// Reads `a` as the seeds of a call on n vertices: a real, full double or
// single array of vertex numbers 1 .. n, in any order; zero-based into
// `seeds`. Returns false with `error` set at the first value that is not
// one (each is checked before it is converted).
inline bool read_seed_argument(const mxArray* a, std::size_t n, std::vector<std::int32_t>& seeds,
                               call_error& error) {
    if (!is_real_array(a)) {
        set_error(error, "floodsum:argumentClass", "Argument 'seeds' must be a real, full double or single array.");
        return false;
    }
    const std::size_t count = mxGetNumberOfElements(a);
    seeds.resize(count);
    bool valid = true;
    std::visit(
        [&](auto values) {
            for (std::size_t k = 0; k < count && valid; ++k) {
                const double v = static_cast<double>(values[k]);
                valid = v >= 1.0 && v <= static_cast<double>(n) && std::floor(v) == v;
                if (valid) seeds[k] = static_cast<std::int32_t>(v - 1.0);
            }
        },
        real_data(a));
    if (!valid) {
        set_error(error, "floodsum:badSeeds", "Argument 'seeds' must hold vertex numbers from 1 to %zu.", n);
        return false;
    }
    return true;
}

// Runs the call of the arguments prhs[0 .. 5], as the body of run_entry:
// returns true with plhs[0] set, or false with `error` set (`usage` for a
// call without six inputs, or seven for a tile, and one output); throws
// what the core throws. A tile's call (`tile`) takes its arrays' shape as
// known (read_mesh_arguments) and may list in a seventh argument the seeds
// (read_seed_argument) whose sums it returns, in their order, 1 x
// numel(seeds); without them every vertex's, 1 x N.
inline bool run_flood(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                      const char* usage, bool tile, call_error& error) {
    if ((nrhs != 6 && !(tile && nrhs == 7)) || nlhs != 1) {
        set_error(error, "floodsum:usage", "%s", usage);
        return false;
    }
    mesh_arguments args;
    if (!read_mesh_arguments(prhs, args, error, tile)) return false;
    std::vector<std::int32_t> seed_ids;
    floodsum::seed_set seeds;
    if (nrhs == 7) {
        if (!read_seed_argument(prhs[6], static_cast<std::size_t>(args.mesh.n), seed_ids, error)) return false;
        seeds = floodsum::seed_set(seed_ids.data(), seed_ids.size());
    }

    progress_printer printer;
    const auto progress = [&printer](double percent) { printer.write(percent); };
    // The output is made before the core's own memory, so that a host
    // whose creation call does not return when memory runs out leaves
    // nothing of ours behind.
    plhs[0] = mxCreateDoubleMatrix(1, seeds.listed ? static_cast<mwSize>(seeds.count) : static_cast<mwSize>(args.mesh.n),
                                   mxREAL);
    const floodsum::run_options run = host_run();
    floodsum::worker_pool pool(floodsum::call_threads(args.mesh, run.threads), run.stop_requested);
    const floodsum::patch_input input = floodsum::prepare_patch_input(args.mesh, pool);
    floodsum::compute_patch_areas(input, args.areas, args.dot_thresh, args.max_dist, mxGetPr(plhs[0]), pool,
                                  progress, {}, seeds);
    return true;
}

}  // namespace floodsum_host
