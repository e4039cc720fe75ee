// The six arguments of a floodsum call on a generated mesh, as arrays of
// the stand-in host.
#pragma once

#include <vector>

#include "fake_host.hpp"
#include "tests/support/raw_mesh.hpp"

namespace fake_host {

// The arrays of a valid call, each replaceable by a test.
struct call_arguments {
    explicit call_arguments(const floodsum::testing::raw_mesh& raw, double dot_thresh = 0.9,
                            double max_dist = 2.0)
        : vertices(make_matrix(3, raw.n, raw.vertices)),
          triangles(make_matrix(3, raw.m, raw.triangles)),
          normals(make_matrix(3, raw.n, raw.normals)),
          areas(make_matrix(1, raw.n, raw.areas)),
          dot_thresh(make_matrix(1, 1, {dot_thresh})),
          max_dist(make_matrix(1, 1, {max_dist})) {}
    array_ptr* slot(int i) {
        array_ptr* slots[] = {&vertices, &triangles, &normals, &areas, &dot_thresh, &max_dist};
        return slots[i];
    }
    std::vector<const mxArray*> list() const {
        return {vertices.get(), triangles.get(), normals.get(),
                areas.get(),    dot_thresh.get(), max_dist.get()};
    }
    array_ptr vertices, triangles, normals, areas, dot_thresh, max_dist;
};

}  // namespace fake_host
