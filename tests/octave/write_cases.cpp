// Writes generated meshes with the sums the plain step-by-step flood gives
// for them, for the tests that run floodsum in Octave. One file per case, all
// little-endian doubles:
//   n, m, dot_thresh, max_dist, vertices (3n), triangles (3m), normals (3n),
//   areas (n), expected sums (n)

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "bench/tuned_flood.hpp"
#include "support/case_file.hpp"
#include "support/off_mesh.hpp"
#include "support/raw_mesh.hpp"
#include "support/reference_flood.hpp"

namespace {

using floodsum::testing::raw_mesh;

// Meshes too large for the plain reference get the sums of the tuned
// baseline, which the baseline tests hold equal to the reference's.
bool write_case(const std::string& path, const raw_mesh& raw, double dot_thresh, double max_dist) {
    std::ostringstream progress;
    const std::vector<double> expected =
        raw.n <= 20000
            ? floodsum::testing::reference_patch_areas(raw, dot_thresh, max_dist, progress)
            : floodsum::bench::tuned_patch_areas(raw, dot_thresh, max_dist);
    return floodsum::testing::write_case_file(
        path, {static_cast<double>(raw.n), static_cast<double>(raw.m), dot_thresh, max_dist}, raw,
        expected);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_cases OUTPUT_DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct gate {
        double dot_thresh, max_dist;
    };
    const gate gates[] = {{0.95, 2.5}, {-2.0, inf}, {0.0, 1.2}, {nan, 3.0}, {0.99, nan}};
    int count = 0;
    bool ok = true;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        floodsum::testing::grid_options o;
        o.rows = 10 + 9 * static_cast<std::int32_t>(seed);
        o.cols = 12 + 7 * static_cast<std::int32_t>(seed);
        o.components = 1 + static_cast<std::int32_t>(seed % 3);
        o.isolated = static_cast<std::int32_t>(seed);
        o.duplicate_triangles = 0.05;
        o.degenerate_triangles = 0.05;
        o.special_values = seed == 2 ? 0.02 : 0.0;
        const raw_mesh raw = floodsum::testing::make_grid_mesh(o, seed);
        for (const gate& g : gates) {
            char name[64];
            std::snprintf(name, sizeof name, "/case_%02d.bin", ++count);
            ok = write_case(dir + name, raw, g.dot_thresh, g.max_dist) && ok;
        }
    }
    // Meshes large enough, and numbered randomly enough, for floodsum to
    // renumber them: a shuffled grid, and the bunny subdivided twice and
    // shuffled.
    {
        floodsum::testing::grid_options o;
        o.rows = 300;
        o.cols = 250;
        o.special_values = 0.001;
        const raw_mesh grid = floodsum::testing::make_grid_mesh(o, 77);
        ok = write_case(dir + "/case_grid_shuffled.bin", grid, 0.95, 2.5) && ok;
        const raw_mesh bunny = floodsum::testing::renumber_randomly(
            floodsum::testing::subdivide_midpoints(
                floodsum::testing::read_off(FLOODSUM_SOURCE_DIR "/matlab/examples/bunny.off"), 3),
            5);
        ok = write_case(dir + "/case_bunny_shuffled.bin", bunny, 0.866, 0.2) && ok;
        count += 2;
    }
    std::cout << count << " cases written to " << dir << "\n";
    return ok ? 0 : 1;
}
