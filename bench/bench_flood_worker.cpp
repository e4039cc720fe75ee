// The flood step alone against the tuned baseline's flood, regime by regime:
// the grid and the subdivided bunny in each numbering, with max_dist 2, 4
// and 10 mean edge lengths (patches of about 10 to 500 vertices). Both
// sides run on prepared input; they are timed alternately in this run and
// the fastest of each is kept, after checking that the sums agree in every
// bit. Run it pinned, e.g.
//
//   taskset -c 12 floodsum_bench --benchmark_filter='^step/'
//   taskset -c 11-14 floodsum_bench --benchmark_filter='^step_threads/.*/threads:4/'
//   floodsum_bench --benchmark_filter='^step_threads/.*/threads:15/'   (an idle machine)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/tuned_flood.hpp"
#include "tests/support/off_mesh.hpp"

namespace {

using namespace floodsum;
using namespace floodsum::bench;
using clock_type = std::chrono::steady_clock;

// A mesh with both sides' preparation done, kept for the run.
struct prepared_mesh {
    const testing::raw_mesh* raw = nullptr;
    patch_input ours;
    tuned_rings tuned;
    double mean_edge = 0.0;
};

const prepared_mesh& prepared(const std::string& name) {
    static std::map<std::string, std::unique_ptr<prepared_mesh>> cache;
    auto& slot = cache[name];
    if (!slot) {
        slot = std::make_unique<prepared_mesh>();
        slot->raw = &user_mesh(name);
        slot->ours = prepare_patch_input(testing::arrays_of(*slot->raw), {4});
        slot->tuned = tuned_prepare(*slot->raw);
        slot->mean_edge = testing::mean_edge_length(*slot->raw);
    }
    return *slot;
}

gate_settings step_gates(const std::string& name, double edges) {
    gate_settings gates = user_gates(name);
    gates.max_dist = edges * prepared(name).mean_edge;
    return gates;
}

// One flood of ours on `threads` threads, seconds, sums in `out`.
double our_flood(const prepared_mesh& mesh, const gate_settings& gates, unsigned threads,
                 std::vector<double>& out) {
    const auto start = clock_type::now();
    compute_patch_areas(mesh.ours, mesh.raw->areas.data(), gates.dot_thresh, gates.max_dist, out.data(), {threads},
                        nullptr);
    return seconds_since(start);
}

// step/<mesh>/edges:<e>: one thread. `time_ratio` is our time over
// the tuned flood's (target: at most 0.7); the rates are ring entries
// examined per second. On more threads (step_threads/), the tuned flood on
// as many threads is timed too: `tuned_per_thread_x` is its one-thread
// time over its time there, divided by the threads (what the machine gives
// a plain parallel loop), and `x_tuned_threads` its time over ours.
void step(benchmark::State& state, std::string name, double edges, unsigned threads) {
    const prepared_mesh& mesh = prepared(name);
    const gate_settings gates = step_gates(name, edges);
    std::vector<double> ours(static_cast<std::size_t>(mesh.raw->n));
    std::vector<double> tuned;
    double ours_best = 1e300, tuned_best = 1e300, tuned_threads_best = 1e300;
    for (auto _ : state) {
        auto start = clock_type::now();
        tuned = tuned_flood(*mesh.raw, mesh.tuned, gates.dot_thresh, gates.max_dist);
        tuned_best = std::min(tuned_best, seconds_since(start));
        ours_best = std::min(ours_best, our_flood(mesh, gates, threads, ours));
        require_same_sums(ours, tuned, name);
        if (threads > 1) {
            start = clock_type::now();
            const std::vector<double> parallel =
                tuned_flood_threads(*mesh.raw, mesh.tuned, gates.dot_thresh, gates.max_dist, threads);
            tuned_threads_best = std::min(tuned_threads_best, seconds_since(start));
            require_same_sums(parallel, tuned, name + ", tuned on threads");
        }
    }
    const flood_counts counts = count_patches(mesh.ours, gates);
    state.counters["time_ratio"] = ours_best / tuned_best;
    state.counters["per_thread_x"] = tuned_best / ours_best / threads;
    if (threads > 1) {
        state.counters["tuned_per_thread_x"] = tuned_best / tuned_threads_best / threads;
        state.counters["x_tuned_threads"] = tuned_threads_best / ours_best;
    }
    state.counters["entries/s"] = counts.ring_entries / ours_best;
    state.counters["tuned_entries/s"] = counts.ring_entries / tuned_best;
    state.counters["patch"] = counts.admitted / mesh.raw->n;
}

const bool registered = [] {
    struct regime {
        const char* mesh;
        std::vector<double> edges;
    };
    const regime regimes[] = {
        {"grid", {2, 4, 10}},         {"grid_shuffled", {2, 4}}, {"bunny", {2, 4, 10}},
        {"bunny_sorted", {2, 4, 10}}, {"bunny_shuffled", {4}},
    };
    // One thread, 4, and every hardware thread where there are more.
    std::vector<unsigned> thread_counts = {1u, 4u};
    if (std::thread::hardware_concurrency() > 4) thread_counts.push_back(std::thread::hardware_concurrency());
    for (const regime& r : regimes)
        for (const double e : r.edges)
            for (const unsigned threads : thread_counts) {
                const std::string label =
                    (threads == 1 ? std::string("step/") : std::string("step_threads/")) + r.mesh +
                    "/edges:" + std::to_string(int(e)) +
                    (threads == 1 ? std::string() : "/threads:" + std::to_string(threads));
                benchmark::RegisterBenchmark(label.c_str(), step, std::string(r.mesh), e, threads)
                    ->Iterations(2)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
    return true;
}();

}  // namespace
