// Writes the benchmark meshes for bench/octave_timing.m (grids, and the bunny
// subdivided five times in its own numbering and shuffled), each with the time
// the whole call (prepare_patch_input and compute_patch_areas on all
// hardware threads) takes here in C++ and the sums it gives, so that the
// script can time floodsum in Octave on the same data and check its bits.
//
//   floodsum_bench_cases OUTPUT_DIR
//
// One file per case, little-endian doubles:
//   n, m, dot_thresh, max_dist, threads, patch, prepare_s, compute_s,
//   vertices (3n), triangles (3m), normals (3n), areas (n), sums (n)
// The two times are the fastest of five calls each.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "tests/support/case_file.hpp"

namespace {

using namespace floodsum;
using namespace floodsum::bench;
using clock_type = std::chrono::steady_clock;

bool write_case(const std::string& path, const testing::raw_mesh& raw, const gate_settings& gates,
                double patch, unsigned threads) {
    const std::int32_t n = raw.n;
    std::vector<double> sums(static_cast<std::size_t>(n));
    double prepare_s = 1e300, compute_s = 1e300;
    for (int call = 0; call < 5; ++call) {
        quiet_cout quiet;
        auto start = clock_type::now();
        const patch_input input = prepare_patch_input(testing::arrays_of(raw), {threads});
        prepare_s = std::min(prepare_s, seconds_since(start));
        start = clock_type::now();
        compute_patch_areas(input, raw.areas.data(), gates.dot_thresh, gates.max_dist,
                            sums.data(), {threads});
        compute_s = std::min(compute_s, seconds_since(start));
    }
    return testing::write_case_file(path,
                                    {static_cast<double>(raw.n), static_cast<double>(raw.m),
                                     gates.dot_thresh, gates.max_dist,
                                     static_cast<double>(threads), patch, prepare_s, compute_s},
                                    raw, sums);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: floodsum_bench_cases OUTPUT_DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    int count = 0;
    bool ok = true;
    for (const std::int32_t n : {10000, 100000, 1000000}) {
        for (const double patch : {30.0, 300.0}) {
            char name[64];
            std::snprintf(name, sizeof name, "/case_%02d.bin", ++count);
            ok = write_case(dir + name, grid_mesh(n, false), gates_for_patch(patch), patch, threads) &&
                 ok;
        }
    }
    // The bunny subdivided five times, as subdivision numbers it and shuffled
    // (patch 0 in the file: its gates are those of a scan, not of a size).
    for (const char* mesh : {"bunny", "bunny_shuffled"}) {
        ok = write_case(dir + "/case_" + mesh + ".bin", user_mesh(mesh), user_gates(mesh), 0.0,
                        threads) &&
             ok;
        ++count;
    }
    std::cout << count << " cases written to " << dir << "\n";
    return ok ? 0 : 1;
}
