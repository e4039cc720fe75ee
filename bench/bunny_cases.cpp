// Writes the bunny subdivided five times, in its subdivision numbering and
// shuffled, for bench/python_timing.sh, which times floodsum on it from
// Python and from Octave: each case with the time the whole call
// (prepare_patch_input and compute_patch_areas on all hardware threads)
// takes here in C++ and the sums it gives.
//
//   floodsum_bunny_cases OUTPUT_DIR
//
// The files have the format of bench/octave_cases.cpp, so that
// bench/octave_timing.m reads them too; `patch` is the mean patch size in
// vertices. The two times are the fastest of five calls each.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.hpp"
#include "tests/support/case_file.hpp"

namespace {

using namespace floodsum;
using namespace floodsum::bench;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

bool write_case(const std::string& path, const std::string& name, unsigned threads) {
    const testing::raw_mesh& raw = user_mesh(name);
    const gate_settings gates = user_gates(name);
    std::vector<double> sums(static_cast<std::size_t>(raw.n));
    double prepare_s = 1e300, compute_s = 1e300;
    for (int call = 0; call < 5; ++call) {
        // The progress lines are formatted, as in any call, but go nowhere.
        quiet_cout quiet;
        auto start = clock_type::now();
        const patch_input input = prepare_patch_input(raw.vertices.data(), raw.n,
                                                      raw.triangles.data(), raw.m,
                                                      raw.normals.data(), call_with(threads));
        prepare_s = std::min(prepare_s, seconds_since(start));
        start = clock_type::now();
        compute_patch_areas(input, raw.areas.data(), gates.dot_thresh, gates.max_dist,
                            sums.data(), call_with(threads));
        compute_s = std::min(compute_s, seconds_since(start));
    }
    const double patch = user_counts(name).admitted / std::max(1, raw.n);
    return testing::write_case_file(path,
                                    {static_cast<double>(raw.n), static_cast<double>(raw.m),
                                     gates.dot_thresh, gates.max_dist,
                                     static_cast<double>(threads), patch, prepare_s, compute_s},
                                    raw, sums);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: floodsum_bunny_cases OUTPUT_DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    int count = 0;
    bool ok = true;
    for (const char* name : {"bunny", "bunny_shuffled"}) {
        char file[64];
        std::snprintf(file, sizeof file, "/case_%02d.bin", ++count);
        ok = write_case(dir + file, name, threads) && ok;
        std::cout << "case " << count << ": " << name << ", " << user_mesh(name).n
                  << " vertices\n";
    }
    std::cout << count << " cases written to " << dir << "\n";
    return ok ? 0 : 1;
}
