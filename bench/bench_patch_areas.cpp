// Speed, thread scaling and memory of prepare_patch_input and
// compute_patch_areas on generated grid meshes. Every figure is a rate or a
// ratio measured in this run; see docs/experiments.md (sections 5 to 7) for
// how to read them.
//
//   floodsum_bench [--large] [Google Benchmark flags]
//
// --large adds the 4,000,000-vertex cases (several minutes more).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_main.hpp"
#include "bench_support.hpp"
#include "literal_flood.hpp"
#include "memory_use.hpp"
#include "tests/support/reference_flood.hpp"

namespace {

using namespace floodsum;
using namespace floodsum::bench;
using benchmark::Counter;
using clock_type = std::chrono::steady_clock;

unsigned hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// One timed call of compute_patch_areas, in seconds.
double timed_compute(const patch_input& input, const testing::raw_mesh& raw,
                     const gate_settings& gates, std::vector<double>& out, unsigned threads,
                     std::int32_t chunk = 0) {
    const auto start = clock_type::now();
    compute_patch_areas(input, raw.areas.data(), gates.dot_thresh, gates.max_dist, out.data(), {threads},
                        write_progress_line, chunks_of(chunk));
    benchmark::ClobberMemory();
    return seconds_since(start);
}

// Seeds and ring entries per second of the calls timed by `state`, and the
// mean patch size they had.
void set_flood_counters(benchmark::State& state, std::int32_t n, const flood_counts& counts) {
    state.counters["seeds/s"] = Counter(n, Counter::kIsIterationInvariantRate);
    state.counters["entries/s"] = Counter(counts.ring_entries, Counter::kIsIterationInvariantRate);
    state.counters["patch"] = counts.admitted / n;
}

// Aborts the run when two result arrays differ in a single bit.
void require_same_bits(const std::vector<double>& ours, const std::vector<double>& reference,
                       const char* what) {
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (std::memcmp(&ours[i], &reference[i], sizeof(double)) != 0) {
            std::uint64_t a = 0, b = 0;
            std::memcpy(&a, &ours[i], sizeof a);
            std::memcpy(&b, &reference[i], sizeof b);
            std::fprintf(stderr,
                         "\n*** %s: compute_patch_areas and the reference differ at vertex %zu: "
                         "%.17g (0x%016llx) against %.17g (0x%016llx). Aborting.\n",
                         what, i, ours[i], static_cast<unsigned long long>(a), reference[i],
                         static_cast<unsigned long long>(b));
            std::abort();
        }
    }
}

// prepare_patch_input alone (the destruction of its result included, as at
// the end of a call): vertices per second.
void prepare(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const testing::raw_mesh& raw = grid_mesh(n, state.range(1) != 0);
    for (auto _ : state) {
        patch_input input = prepare_patch_input(testing::arrays_of(raw));
        benchmark::DoNotOptimize(input.rings.neighbours.data());
    }
    state.counters["vertices/s"] = Counter(n, Counter::kIsIterationInvariantRate);
}

// compute_patch_areas on one thread: seeds and ring entries per second.
void compute(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const gate_settings gates = gates_for_patch(static_cast<double>(state.range(1)));
    const bool shuffled = state.range(2) != 0;
    const testing::raw_mesh& raw = grid_mesh(n, shuffled);
    const patch_input& input = prepared_grid(n, shuffled);
    const flood_counts& counts = counted_flood(n, shuffled, gates);
    std::vector<double> out(static_cast<std::size_t>(n));
    quiet_cout quiet;
    for (auto _ : state) timed_compute(input, raw, gates, out, 1);
    set_flood_counters(state, n, counts);
}

// Our call against the plain reference flood on the same mesh, both timed in
// this run: the ratio of their times, after checking that the sums agree in
// every bit. The reference is timed once per gate setting.
void versus_reference(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const gate_settings gates = gates_for_patch(static_cast<double>(state.range(1)));
    const bool shuffled = state.range(2) != 0;
    const testing::raw_mesh& raw = grid_mesh(n, shuffled);
    std::vector<double> out(static_cast<std::size_t>(n));

    static std::map<std::tuple<std::int32_t, double, bool>, std::pair<double, double>>
        baseline_seconds;
    auto& [reference_time, literal_time] = baseline_seconds[{n, gates.max_dist, shuffled}];
    if (reference_time == 0.0) {
        std::ostringstream progress;
        const auto start = clock_type::now();
        const std::vector<double> reference =
            testing::reference_patch_areas(raw, gates.dot_thresh, gates.max_dist, progress);
        reference_time = seconds_since(start);
        const patch_input input = prepare_patch_input(testing::arrays_of(raw));
        quiet_cout quiet;
        timed_compute(input, raw, gates, out, 1);
        require_same_bits(out, reference, "one thread");
        timed_compute(input, raw, gates, out, hardware_threads(), 7);
        require_same_bits(out, reference, "all threads, chunks of 7");

        // The literal flood, on 10^4 vertices only: beyond that it runs for hours.
        if (n <= 10000) {
            std::ostringstream literal_progress;
            const auto literal_start = clock_type::now();
            const std::vector<double> literal = testing::reference_patch_areas(
                raw, gates.dot_thresh, gates.max_dist, literal_progress, literal_ring_query{});
            literal_time = seconds_since(literal_start);
            require_same_bits(literal, reference, "literal flood");
        }
    }

    // Our side is the whole call on one thread, preparation included, as the
    // reference builds its own mesh too.
    double ours = 0.0;
    quiet_cout quiet;
    for (auto _ : state) {
        const auto start = clock_type::now();
        const patch_input input = prepare_patch_input(testing::arrays_of(raw));
        compute_patch_areas(input, raw.areas.data(), gates.dot_thresh, gates.max_dist,
                            out.data());
        benchmark::ClobberMemory();
        ours += seconds_since(start);
    }
    const double per_call = ours / static_cast<double>(state.iterations());
    state.counters["x_reference"] = reference_time / per_call;
    if (literal_time > 0.0) state.counters["x_literal"] = literal_time / per_call;
    state.counters["reference_seeds/s"] = n / reference_time;
    set_flood_counters(state, n, counted_flood(n, shuffled, gates));
}

// The fastest single-threaded call seen per case: the figure the thread
// counts are compared with. Recorded by the one-thread case, or measured
// here when a filter left that case out.
std::map<std::tuple<std::int32_t, std::int64_t>, double> one_thread_seconds;

double one_thread_time(std::int32_t n, std::int64_t patch) {
    double& time = one_thread_seconds[{n, patch}];
    if (time == 0.0) {
        const gate_settings gates = gates_for_patch(static_cast<double>(patch));
        std::vector<double> out(static_cast<std::size_t>(n));
        quiet_cout quiet;
        double total = 0.0;
        time = 1e300;
        for (int calls = 0; calls < 3 && (calls == 0 || total < 2.0); ++calls) {
            const double call =
                timed_compute(prepared_grid(n, false), grid_mesh(n, false), gates, out, 1);
            time = std::min(time, call);
            total += call;
        }
    }
    return time;
}

// compute_patch_areas on `threads` threads, automatic chunks: rates and the
// speed-up over one thread, from the fastest call of each (other work on the
// machine only ever slows a call down).
void threads(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::int64_t patch = state.range(1);
    const auto thread_count = static_cast<unsigned>(state.range(2));
    const gate_settings gates = gates_for_patch(static_cast<double>(patch));
    const testing::raw_mesh& raw = grid_mesh(n, false);
    const patch_input& input = prepared_grid(n, false);
    const flood_counts& counts = counted_flood(n, false, gates);
    std::vector<double> out(static_cast<std::size_t>(n));
    double fastest = 1e300;
    {
        quiet_cout quiet;
        for (auto _ : state)
            fastest = std::min(fastest, timed_compute(input, raw, gates, out, thread_count));
    }
    if (thread_count == 1) one_thread_seconds[{n, patch}] = fastest;
    const double speedup = one_thread_time(n, patch) / fastest;
    set_flood_counters(state, n, counts);
    state.counters["speedup"] = speedup;
    state.counters["per_thread"] = speedup / thread_count;
}

// Where threads start to pay: one call on one thread and one on two (the
// automatic chunk size for two workers, given explicitly so that two start
// whatever n is), alternating, small patches. The ratio of the times.
void two_threads_pay(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const gate_settings gates = gates_for_patch(30.0);
    const testing::raw_mesh& raw = grid_mesh(n, false);
    const patch_input& input = prepared_grid(n, false);
    std::vector<double> out(static_cast<std::size_t>(n));
    const std::int32_t chunk = automatic_chunk(n, 2);
    double one = 0.0, two = 0.0;
    quiet_cout quiet;
    for (auto _ : state) {
        one += timed_compute(input, raw, gates, out, 1);
        two += timed_compute(input, raw, gates, out, 2, chunk);
    }
    state.counters["speedup_2t"] = one / two;
    state.counters["seeds/worker"] = n / 2.0;
    state.counters["chunk"] = chunk;
}

// Small calls on `threads` threads against one, alternating, small patches;
// the chunk size the automatic rule gives that many workers, given
// explicitly so that they all start. Says how many seeds a worker needs.
void small_calls(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto thread_count = static_cast<unsigned>(state.range(1));
    const gate_settings gates = gates_for_patch(30.0);
    const testing::raw_mesh& raw = grid_mesh(n, false);
    const patch_input& input = prepared_grid(n, false);
    std::vector<double> out(static_cast<std::size_t>(n));
    const std::int32_t chunk = automatic_chunk(n, thread_count);
    double one = 0.0, many = 0.0;
    quiet_cout quiet;
    for (auto _ : state) {
        one += timed_compute(input, raw, gates, out, 1);
        many += timed_compute(input, raw, gates, out, thread_count, chunk);
    }
    state.counters["speedup"] = one / many;
    state.counters["seeds/worker"] = static_cast<double>(n) / thread_count;
}

// All hardware threads with a given chunk size against the automatic one,
// both timed in this run.
void chunk_size(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::int64_t patch = state.range(1);
    const auto chunk = static_cast<std::int32_t>(state.range(2));
    const gate_settings gates = gates_for_patch(static_cast<double>(patch));
    const testing::raw_mesh& raw = grid_mesh(n, false);
    const patch_input& input = prepared_grid(n, false);
    std::vector<double> out(static_cast<std::size_t>(n));
    const unsigned thread_count = hardware_threads();
    double given = 0.0, automatic = 0.0;
    quiet_cout quiet;
    for (auto _ : state) {
        given += timed_compute(input, raw, gates, out, thread_count, chunk);
        automatic += timed_compute(input, raw, gates, out, thread_count);
    }
    state.counters["seeds/s"] =
        Counter(static_cast<double>(n) * static_cast<double>(state.iterations()) / given);
    state.counters["vs_auto"] = automatic / given;
    state.counters["auto_chunk"] = automatic_chunk(n, automatic_workers(n, thread_count));
}

// Peak resident growth of a whole call (prepare, result row, compute on
// `threads` threads) in a child process, per vertex, next to the breakdown
// of the same call's structures from their capacities.
void peak_memory(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::int64_t patch = state.range(1);
    const auto thread_count = static_cast<unsigned>(state.range(2));
    const gate_settings gates = gates_for_patch(static_cast<double>(patch));
    const testing::raw_mesh& raw = grid_mesh(n, false);
    call_memory measured;
    for (auto _ : state) {
        measured = measure_call_in_child(raw, gates, thread_count);
        if (!measured.ok) {
            state.SkipWithError("the measuring child failed");
            return;
        }
    }
    const memory_breakdown parts =
        memory_of_call(prepared_grid(n, false), counted_flood(n, false, gates),
                       automatic_workers(n, thread_count));
    const double per_vertex = 1.0 / n;
    state.counters["peak_B/v"] = measured.peak_growth_bytes * per_vertex;
    state.counters["expected_B/v"] = parts.expected_peak() * per_vertex;
    state.counters["vertices"] = parts.vertices * per_vertex;
    state.counters["rings"] = parts.ring_table * per_vertex;
    state.counters["numbering"] = parts.numbering * per_vertex;
    state.counters["areas"] = parts.areas * per_vertex;
    state.counters["result"] = parts.result_row * per_vertex;
    state.counters["workers"] = parts.workers * per_vertex;
    // The host's arrays, for comparison: vertices, normals, areas, triangles.
    state.counters["raw_in"] = (7.0 * n + 3.0 * raw.m) * sizeof(double) * per_vertex;
}

std::vector<std::int64_t> thread_counts() {
    std::vector<std::int64_t> counts;
    for (unsigned t = 1; t < hardware_threads(); t *= 2) counts.push_back(t);
    counts.push_back(hardware_threads());
    return counts;
}

void register_all(bool large) {
    const std::vector<std::int64_t> core_sizes =
        large ? std::vector<std::int64_t>{10000, 100000, 1000000, 4000000}
              : std::vector<std::int64_t>{10000, 100000, 1000000};
    const std::vector<std::int64_t> thread_sizes =
        large ? std::vector<std::int64_t>{100000, 1000000, 4000000}
              : std::vector<std::int64_t>{100000, 1000000};
    const std::vector<std::int64_t> patches{30, 100, 300};

    auto* p = benchmark::RegisterBenchmark("prepare", prepare)->ArgNames({"n", "shuffled"});
    for (const std::int64_t n : core_sizes) p->Args({n, 0})->Args({n, 1});
    p->UseRealTime()->Unit(benchmark::kMillisecond);

    auto* c = benchmark::RegisterBenchmark("compute", compute)
                  ->ArgNames({"n", "patch", "shuffled"});
    for (const std::int64_t n : core_sizes)
        for (const std::int64_t patch : patches) c->Args({n, patch, 0});
    for (const std::int64_t patch : patches) c->Args({100000, patch, 1});
    c->Args({1000000, 30, 1});
    c->UseRealTime()->Unit(benchmark::kMillisecond);

    auto* r = benchmark::RegisterBenchmark("versus_reference", versus_reference)
                  ->ArgNames({"n", "patch", "shuffled"});
    for (const std::int64_t patch : patches) r->Args({10000, patch, 0})->Args({10000, patch, 1});
    r->Args({100000, 30, 0});
    r->UseRealTime()->Unit(benchmark::kMillisecond);

    auto* t = benchmark::RegisterBenchmark("threads", threads)
                  ->ArgNames({"n", "patch", "threads"});
    for (const std::int64_t n : thread_sizes)
        for (const std::int64_t patch : {30, 300})
            for (const std::int64_t k : thread_counts()) t->Args({n, patch, k});
    t->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);

    auto* s = benchmark::RegisterBenchmark("two_threads_pay", two_threads_pay)->ArgName("n");
    for (std::int64_t n = 64; n <= 16384; n *= 2) s->Arg(n);
    s->UseRealTime()->Unit(benchmark::kMicrosecond);

    auto* q = benchmark::RegisterBenchmark("small_calls", small_calls)
                  ->ArgNames({"n", "threads"});
    for (const std::int64_t n : {1024, 2048, 4096, 8192, 16384, 65536})
        for (const std::int64_t k : thread_counts())
            if (k > 1) q->Args({n, k});
    q->UseRealTime()->Unit(benchmark::kMicrosecond);

    auto* k = benchmark::RegisterBenchmark("chunk_size", chunk_size)
                  ->ArgNames({"n", "patch", "chunk"});
    for (const std::int64_t n : {4096, 16384})
        for (const std::int64_t chunk : {4, 16, 64, 256}) k->Args({n, 30, chunk});
    for (const std::int64_t n : {100000, 1000000})
        for (const std::int64_t chunk : {16, 64, 256, 1024, 4096}) k->Args({n, 30, chunk});
    k->UseRealTime()->Unit(benchmark::kMicrosecond);

    auto* m = benchmark::RegisterBenchmark("peak_memory", peak_memory)
                  ->ArgNames({"n", "patch", "threads"});
    m->Args({1000000, 100, 1})->Args({1000000, 100, static_cast<std::int64_t>(hardware_threads())});
    if (large) m->Args({4000000, 100, static_cast<std::int64_t>(hardware_threads())});
    m->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) { return floodsum::bench::run_benchmarks(argc, argv, register_all); }
