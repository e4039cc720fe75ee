// The host's entry point for plan = floodsum_tile_plan(vertices, triangles,
// normals, areas, dot_thresh, max_dist, tiles): checks the six arguments of
// floodsum exactly as floodsum checks them, in the same order and with the
// same identifiers and messages, then cuts the mesh into tiles and returns
// where they lie:
//   plan.whole  true when one plain floodsum call is the whole work
//   plan.tiles  1 x T struct array, each with (one-based, int32)
//     vertex_ids  1 x k  vertices of the whole mesh the tile holds, ascending
//     seeds       1 x s  positions in vertex_ids of the tile's own seeds
//     triangles   3 x t  the tile's triangles, corners as positions in vertex_ids
// The m-files floodsum_tiles and floodsum_tiled are its callers.
//
// Like floodsum's entry, every failure becomes one call of the host's error
// function, made after all memory owned by the call has been freed.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "mex.h"
#include "tile/tiles.hpp"

namespace {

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

// floodsum's own argument checks, in its order and with its messages, so
// that a bad mesh fails the same way whether it is tiled or not. When
// floodsum's checks change, these must change with them (the Octave tests
// compare the two on a table of bad arguments).
bool check_mesh_arguments(const mxArray* prhs[], call_error& error) {
    const std::size_t n = mxGetN(prhs[0]);
    const std::size_t m = mxGetN(prhs[1]);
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

bool check_arguments(int nlhs, int nrhs, const mxArray* prhs[], call_error& error) {
    if (nrhs != 7 || nlhs != 1) {
        set_error(error, "floodsum:usage",
                  "Usage: plan = floodsum_tile_plan(vertices, triangles, normals, areas, "
                  "dot_thresh, max_dist, tiles).");
        return false;
    }
    if (!check_mesh_arguments(prhs, error)) return false;
    if (!is_real_double(prhs[6]) || mxGetNumberOfElements(prhs[6]) != 1 ||
        !(mxGetPr(prhs[6])[0] >= 1.0)) {
        set_error(error, "floodsum:badOption",
                  "Argument 'tiles' must be one number of tiles, at least 1.");
        return false;
    }
    return true;
}

// The host's computational-thread setting (maxNumCompThreads), as floodsum
// reads it; the hardware's thread count if the host cannot say.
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

// Frees the output array unless the call succeeded.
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

// A rows x (values / rows) int32 matrix of values + 1 (one-based).
mxArray* one_based(const std::vector<std::int32_t>& values, std::size_t rows) {
    mxArray* a = mxCreateNumericMatrix(rows, values.size() / rows, mxINT32_CLASS, mxREAL);
    auto* data = static_cast<std::int32_t*>(mxGetData(a));
    for (std::size_t i = 0; i < values.size(); ++i) data[i] = values[i] + 1;
    return a;
}

// The plan as the struct described at the top; each tile's vectors are
// freed as soon as they are copied, so that the plan is never held twice.
mxArray* plan_to_struct(floodsum::tile_plan& plan) {
    const char* plan_fields[] = {"whole", "tiles"};
    const char* tile_fields[] = {"vertex_ids", "seeds", "triangles"};
    mxArray* out = mxCreateStructMatrix(1, 1, 2, plan_fields);
    output_guard guard(out);
    mxSetField(out, 0, "whole", mxCreateLogicalScalar(plan.whole));
    mxArray* tiles = mxCreateStructMatrix(1, plan.tiles.size(), 3, tile_fields);
    mxSetField(out, 0, "tiles", tiles);
    for (std::size_t k = 0; k < plan.tiles.size(); ++k) {
        floodsum::tile t = std::move(plan.tiles[k]);
        mxSetField(tiles, k, "vertex_ids", one_based(t.vertices, 1));
        mxSetField(tiles, k, "seeds", one_based(t.seeds, 1));
        mxSetField(tiles, k, "triangles", one_based(t.corners, 3));
    }
    guard.keep();
    return out;
}

bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], call_error& error) {
    if (!check_arguments(nlhs, nrhs, prhs, error)) return false;
    const auto n = static_cast<std::int32_t>(mxGetN(prhs[0]));
    const auto m = static_cast<std::int32_t>(mxGetN(prhs[1]));
    const double asked = std::min(mxGetPr(prhs[6])[0], static_cast<double>(INT32_MAX));
    const auto wanted = static_cast<std::int32_t>(asked);

    try {
        const unsigned threads = host_thread_count();
        floodsum::tile_plan plan;
        {
            const std::vector<std::int32_t> corners =
                floodsum::corners_from_columns(mxGetPr(prhs[1]), n, m);
            floodsum::tile_input input;
            input.positions = mxGetPr(prhs[0]);
            input.normals = mxGetPr(prhs[2]);
            input.n = n;
            input.corners = corners.data();
            input.m = m;
            plan = floodsum::plan_tiles(input, mxGetPr(prhs[4])[0], mxGetPr(prhs[5])[0], wanted,
                                        threads);
        }
        plhs[0] = plan_to_struct(plan);
        return true;
    } catch (const std::out_of_range& e) {
        set_error(error, "floodsum:badCorner", "%s", e.what());
    } catch (const std::bad_alloc&) {
        set_error(error, "floodsum:outOfMemory",
                  "Out of memory: the mesh is too large for the memory available.");
    } catch (const std::exception& e) {
        set_error(error, "floodsum:internal", "%s", e.what());
    } catch (...) {
        set_error(error, "floodsum:internal", "floodsum_tile_plan failed for an unknown reason.");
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
        set_error(error, "floodsum:internal", "floodsum_tile_plan failed for an unknown reason.");
    }
    if (!ok) mexErrMsgIdAndTxt(error.id, "%s", error.message);
}
