// The host's entry point for [vertices, triangles] = floodsum_read_mesh(file):
// reads a PLY, OFF, OBJ or STL file with the readers of io/ and returns its
// vertex positions as a 3 x N double matrix and its triangles as a 3 x M
// int32 matrix of one-based vertex numbers, as floodsum takes them.
//
// Like floodsum's entry, every failure, an interrupt (Ctrl-C) among them,
// becomes one call of the host's error function, made after all memory
// owned by the call has been freed.

#include <cstdint>
#include <string>

#include "host/entry.hpp"
#include "host/host_queries.hpp"
#include "io/mesh_file.hpp"
#include "mex.h"

namespace {

using floodsum_host::call_error;

// The identifier of each problem a file can have.
const char* identifier(floodsum::file_problem problem) {
    switch (problem) {
        case floodsum::file_problem::not_found: return "floodsum:fileNotFound";
        case floodsum::file_problem::is_folder: return "floodsum:isFolder";
        case floodsum::file_problem::cannot_read: return "floodsum:cannotRead";
        case floodsum::file_problem::unknown_format: return "floodsum:unknownFormat";
        case floodsum::file_problem::truncated: return "floodsum:truncatedFile";
        case floodsum::file_problem::malformed: return "floodsum:badMeshFile";
        case floodsum::file_problem::too_large: break;
    }
    return "floodsum:tooLarge";
}

bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], call_error& error) {
    if (nrhs != 1 || nlhs > 2) {
        floodsum_host::set_error(error, "floodsum:usage",
                                 "Usage: [vertices, triangles] = floodsum_read_mesh(file).");
        return false;
    }
    if (!mxIsChar(prhs[0]) || mxGetM(prhs[0]) != 1) {
        floodsum_host::set_error(error, "floodsum:argumentClass",
                                 "file must be a character vector, the name of a file.");
        return false;
    }
    // The name as UTF-8, which the readers open in every script.
#if defined(HAVE_OCTAVE)
    char* text = mxArrayToString(prhs[0]);
#else
    char* text = mxArrayToUTF8String(prhs[0]);
#endif
    if (text == nullptr) {
        floodsum_host::set_error(error, "floodsum:outOfMemory",
                                 "Out of memory: the mesh is too large for the memory available.");
        return false;
    }
    std::string path;
    try {
        path = text;
    } catch (...) {
        mxFree(text);
        throw;
    }
    mxFree(text);

    floodsum::read_options options;
    options.stop_requested = floodsum_host::interrupt_pending;
    floodsum::mesh_data mesh;
    try {
        mesh = floodsum::read_mesh_file(path, options);
    } catch (const floodsum::mesh_file_error& e) {
        floodsum_host::set_error(error, identifier(e.problem()), "%s", e.what());
        return false;
    }

    const auto n = static_cast<mwSize>(mesh.vertex_count());
    const auto m = static_cast<mwSize>(mesh.triangle_count());
    // Made without zeros: every element is written below.
    plhs[0] = mxCreateUninitNumericMatrix(3, n, mxDOUBLE_CLASS, mxREAL);
    const double* from = mesh.vertices.data();
    double* const to = mxGetPr(plhs[0]);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) to[i] = from[i];
    if (nlhs == 2) {
        plhs[1] = mxCreateUninitNumericMatrix(3, m, mxINT32_CLASS, mxREAL);
        auto* const corners = static_cast<std::int32_t*>(mxGetData(plhs[1]));
        // Zero-based corners below 2^31 - 1: one more still fits.
        for (std::size_t i = 0; i < mesh.triangles.size(); ++i) corners[i] = mesh.triangles[i] + 1;
    }
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    floodsum_host::run_entry("floodsum_read_mesh", nlhs, plhs, [&](call_error& error) {
        return run(nlhs, plhs, nrhs, prhs, error);
    });
}
