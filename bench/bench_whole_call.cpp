// The whole call a user makes (preparation, the result row and the flood,
// the numbering chosen automatically) on the meshes users have: a grid
// numbered row by row and at random, and the bunny subdivided five times in
// its subdivision numbering and at random. Every figure is a rate or a
// ratio against baselines timed in this same run: the tuned single-thread
// implementation of bench/tuned_flood.hpp, and the same mesh in its other
// numbering. See docs/performance.md for today's figures and
// docs/experiments.md for the targets.
//
//   floodsum_bench --benchmark_filter='whole_call|flood_step|numbering|mesh_memory'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/memory_use.hpp"
#include "bench/tuned_flood.hpp"
#include "util/worker_pool.hpp"

namespace {

using namespace floodsum;
using namespace floodsum::bench;
using benchmark::Counter;
using clock_type = std::chrono::steady_clock;

const char* const mesh_names[] = {"grid", "grid_shuffled", "bunny", "bunny_shuffled"};

unsigned all_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

struct call_time {
    double prepare = 0.0;
    double flood = 0.0;
    double whole() const { return prepare + flood; }
};

// One whole call of ours, on one pool as a host makes it, with its sums in
// `out`; starting the pool counts as preparation, joining it as flood.
call_time timed_call(const testing::raw_mesh& raw, const gate_settings& gates, unsigned threads,
                     std::vector<double>& out) {
    const mesh_arrays mesh = testing::arrays_of(raw);
    call_time time;
    patch_input input;  // freed after the timing
    auto start = clock_type::now();
    {
        worker_pool pool(call_threads(mesh, threads));
        input = prepare_patch_input(mesh, pool);
        time.prepare = seconds_since(start);
        start = clock_type::now();
        compute_patch_areas(input, raw.areas.data(), gates.dot_thresh, gates.max_dist, out.data(),
                            pool, nullptr);
    }
    time.flood = seconds_since(start);
    return time;
}

// The tuned baseline on a mesh, timed once per run (it takes up to minutes
// on a shuffled mesh), with its sums.
struct baseline {
    call_time time;
    std::vector<double> sums;
};

const baseline& tuned(const std::string& name) {
    static std::map<std::string, baseline> cache;
    auto found = cache.find(name);
    if (found == cache.end()) {
        const testing::raw_mesh& raw = user_mesh(name);
        const gate_settings gates = user_gates(name);
        baseline b;
        auto start = clock_type::now();
        const tuned_rings rings = tuned_prepare(raw);
        b.time.prepare = seconds_since(start);
        start = clock_type::now();
        b.sums = tuned_flood(raw, rings, gates.dot_thresh, gates.max_dist);
        b.time.flood = seconds_since(start);
        found = cache.emplace(name, std::move(b)).first;
    }
    return found->second;
}

// The fastest of our calls timed by `state` (other work on the machine only
// ever slows a call down), checked against the baseline's bits.
call_time fastest_calls(benchmark::State& state, const std::string& name, unsigned threads) {
    const testing::raw_mesh& raw = user_mesh(name);
    const baseline& base = tuned(name);
    std::vector<double> out(static_cast<std::size_t>(raw.n));
    call_time best{1e300, 1e300};
    for (auto _ : state) {
        const call_time t = timed_call(raw, user_gates(name), threads, out);
        if (t.whole() < best.whole()) best = t;
    }
    require_same_sums(out, base.sums, name);
    return best;
}

// whole_call/<mesh>/threads:<k>: our whole call against the tuned baseline
// (x_tuned: how many times faster ours is; the targets are 1.25 on one
// thread and 0.7 x the threads on all of them), and the share of
// preparation in our call.
void whole_call(benchmark::State& state, std::string name, unsigned threads) {
    const call_time ours = fastest_calls(state, name, threads);
    const baseline& base = tuned(name);
    const auto n = static_cast<double>(user_mesh(name).n);
    state.counters["seeds/s"] = n / ours.whole();
    state.counters["x_tuned"] = base.time.whole() / ours.whole();
    state.counters["prepare_share"] = ours.prepare / ours.whole();
    state.counters["tuned_prepare_share"] = base.time.prepare / base.time.whole();
}

// flood_step/<mesh>: the flood alone on one thread, in ring entries
// examined per second, beside the tuned baseline's flood.
void flood_step(benchmark::State& state, std::string name) {
    const call_time ours = fastest_calls(state, name, 1);
    const baseline& base = tuned(name);
    const flood_counts& counts = user_counts(name);
    state.counters["entries/s"] = counts.ring_entries / ours.flood;
    state.counters["tuned_entries/s"] = counts.ring_entries / base.time.flood;
    state.counters["x_tuned"] = base.time.flood / ours.flood;
    state.counters["patch"] = counts.admitted / user_mesh(name).n;
}

// numbering/<mesh>: the whole call on all threads on the mesh numbered at
// random against the same mesh in its own numbering, timed alternately
// (the target: at most 1.3).
void numbering(benchmark::State& state, std::string name) {
    const std::string shuffled = name + "_shuffled";
    const testing::raw_mesh& natural_raw = user_mesh(name);
    const testing::raw_mesh& shuffled_raw = user_mesh(shuffled);
    std::vector<double> out(static_cast<std::size_t>(natural_raw.n));
    double natural_best = 1e300, shuffled_best = 1e300;
    for (auto _ : state) {
        natural_best = std::min(natural_best,
                                timed_call(natural_raw, user_gates(name), all_threads(), out).whole());
        shuffled_best = std::min(
            shuffled_best, timed_call(shuffled_raw, user_gates(shuffled), all_threads(), out).whole());
    }
    state.counters["shuffled_over_natural"] = shuffled_best / natural_best;
    state.counters["threads"] = all_threads();
}

// mesh_memory/<mesh>/threads:<k>: peak resident growth of a whole call in
// a child process, in bytes per vertex (the target: at most 100), the
// host's input arrays not counted.
void mesh_memory(benchmark::State& state, std::string name, unsigned threads) {
    const testing::raw_mesh& raw = user_mesh(name);
    call_memory measured;
    for (auto _ : state) {
        measured = measure_call_in_child(raw, user_gates(name), threads);
        if (!measured.ok) {
            state.SkipWithError("the measuring child failed");
            return;
        }
    }
    state.counters["peak_B/v"] = measured.peak_growth_bytes / raw.n;
    state.counters["input_B/v"] = (7.0 * raw.n + 3.0 * raw.m) * sizeof(double) / raw.n;
}

const bool registered = [] {
    for (const char* name : mesh_names) {
        for (const unsigned threads : {1u, all_threads()}) {
            benchmark::RegisterBenchmark(
                ("whole_call/" + std::string(name) + "/threads:" + std::to_string(threads)).c_str(),
                whole_call, std::string(name), threads)
                ->Iterations(threads == 1 ? 2 : 5)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("flood_step/" + std::string(name)).c_str(), flood_step,
                                     std::string(name))
            ->Iterations(2)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* name : {"grid", "bunny"})
        benchmark::RegisterBenchmark(("numbering/" + std::string(name)).c_str(), numbering,
                                     std::string(name))
            ->Iterations(5)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (const char* name : {"grid", "grid_shuffled", "bunny_shuffled"})
        for (const unsigned threads : {1u, 4u, all_threads()})
            benchmark::RegisterBenchmark(
                ("mesh_memory/" + std::string(name) + "/threads:" + std::to_string(threads)).c_str(),
                mesh_memory, std::string(name), threads)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
