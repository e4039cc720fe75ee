// The main of a benchmark program: its own flag --large (register the
// larger meshes too) taken out, the rest for Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace floodsum::bench {

// Registers the benchmarks with register_all(large) and runs those the
// arguments select; 1 for an argument neither --large nor Benchmark's own.
inline int run_benchmarks(int argc, char** argv, void (*register_all)(bool large)) {
    bool large = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    register_all(large);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace floodsum::bench
