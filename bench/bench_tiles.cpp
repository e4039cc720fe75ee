// What tiling costs, against one whole call on one thread: the plan's time,
// the halo (tile vertices held beyond the mesh's own), a serial run of
// every tile, and the peak memory of the largest tile's call and of the plan.
//   build/bench/floodsum_tiles_bench [--large] [--benchmark_filter=...]
// --large adds the meshes of 10^7 vertices. Row-major grids of
// bench_support, patches of about 30 vertices (every normal passes).

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_main.hpp"
#include "bench/bench_support.hpp"
#include "bench/memory_use.hpp"
#include "tests/support/tiled_call.hpp"
#include "tile/tiles.hpp"

namespace floodsum::bench {
namespace {

constexpr double patch_vertices = 30;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One whole call (preparation, flood, result row) on `threads` threads.
double whole_call_seconds(const testing::raw_mesh& raw, const gate_settings& g, unsigned threads) {
    quiet_cout quiet;
    const auto start = std::chrono::steady_clock::now();
    const patch_input input = prepare_patch_input(testing::arrays_of(raw), {threads});
    std::vector<double> out(static_cast<std::size_t>(raw.n));
    compute_patch_areas(input, raw.areas.data(), g.dot_thresh, g.max_dist, out.data(), {threads});
    return seconds_since(start);
}

// The fastest of two one-thread whole calls of grid n, kept for the run.
double one_thread_call_seconds(std::int32_t n, bool shuffled) {
    static std::map<std::pair<std::int32_t, bool>, double> kept;
    auto found = kept.find({n, shuffled});
    if (found != kept.end()) return found->second;
    const gate_settings g = gates_for_patch(patch_vertices);
    const testing::raw_mesh& raw = grid_mesh(n, shuffled);
    const double best = std::min(whole_call_seconds(raw, g, 1), whole_call_seconds(raw, g, 1));
    kept[{n, shuffled}] = best;
    return best;
}

tile_plan plan_of(const testing::raw_mesh& raw, std::int32_t tiles, unsigned threads) {
    const gate_settings g = gates_for_patch(patch_vertices);
    return plan_tiles(testing::arrays_of(raw), g.dot_thresh, g.max_dist, tiles, {threads});
}

// Halo: tile vertices beyond the mesh's own count, per mesh vertex.
double halo_share(const tile_plan& plan, std::int32_t n) {
    double held = 0;
    for (const tile& t : plan.tiles) held += static_cast<double>(t.vertex_ids.size());
    return held / n - 1.0;
}

// plan_tiles, as floodsum_tile_plan runs it.
void plan(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto tiles = static_cast<std::int32_t>(state.range(1));
    const auto threads = static_cast<unsigned>(state.range(2));
    const bool shuffled = state.range(3) != 0;
    const testing::raw_mesh& raw = grid_mesh(n, shuffled);
    const double call = one_thread_call_seconds(n, shuffled);
    double fastest = 1e300, halo = 0, count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const tile_plan p = plan_of(raw, tiles, threads);
        fastest = std::min(fastest, seconds_since(start));
        halo = halo_share(p, n);
        count = static_cast<double>(p.tiles.size());
    }
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
    state.counters["of_call"] = fastest / call;
    state.counters["halo"] = halo;
    state.counters["tiles"] = count;
}

// Every tile one after another on one thread, as the serial runner does
// (gathering each tile's columns, its call on the tile's seeds, writing
// their sums), the plan included, against one whole call on one thread:
// each iteration times both, one after the other, and the ratio is of the
// fastest of each, so that other work on the machine weighs on both alike.
// `flooded` is the seeds flooded over all tiles per vertex of the mesh.
void serial(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto tiles = static_cast<std::int32_t>(state.range(1));
    const testing::raw_mesh& raw = grid_mesh(n, false);
    const gate_settings g = gates_for_patch(patch_vertices);
    double fastest = 1e300, fastest_call = 1e300, flooded = 0;
    for (auto _ : state) {
        fastest_call = std::min(fastest_call, whole_call_seconds(raw, g, 1));
        flooded = 0;
        const auto start = std::chrono::steady_clock::now();
        tile_plan p = plan_of(raw, tiles, 1);
        std::vector<double> out(static_cast<std::size_t>(n));
        for (tile& t : p.tiles) {
            const testing::raw_mesh part = testing::tile_mesh(raw, t);
            quiet_cout quiet;
            const patch_input input = prepare_patch_input(testing::arrays_of(part));
            std::vector<double> sums(t.seeds.size());
            compute_patch_areas(input, part.areas.data(), g.dot_thresh, g.max_dist, sums.data(), {},
                                write_progress_line, {}, seed_set(t.seeds.data(), t.seeds.size()));
            for (std::size_t i = 0; i < t.seeds.size(); ++i)
                out[static_cast<std::size_t>(t.vertex_ids[static_cast<std::size_t>(t.seeds[i])])] = sums[i];
            flooded += static_cast<double>(t.seeds.size());
            t = tile{};
        }
        fastest = std::min(fastest, seconds_since(start));
    }
    state.counters["call_s"] = fastest_call;
    state.counters["serial_s"] = fastest;
    state.counters["x_call"] = fastest / fastest_call;
    state.counters["flooded"] = flooded / n;
}

// Peak memory of the largest tile's call and of the plan, per vertex of the
// whole mesh, against one whole call's; all on one thread, the host's input
// arrays not counted (they are resident before and after).
void peak_memory(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto tiles = static_cast<std::int32_t>(state.range(1));
    const testing::raw_mesh& raw = grid_mesh(n, false);
    const gate_settings g = gates_for_patch(patch_vertices);
    for (auto _ : state) {
        const tile_plan p = plan_of(raw, tiles, 1);
        std::size_t largest = 0;
        for (std::size_t k = 1; k < p.tiles.size(); ++k)
            if (p.tiles[k].vertex_ids.size() > p.tiles[largest].vertex_ids.size()) largest = k;
        const testing::raw_mesh part = testing::tile_mesh(raw, p.tiles[largest]);
        const call_memory whole = measure_call_in_child(raw, g, 1);
        const call_memory one = measure_call_in_child(part, g, 1);
        const double planning = peak_growth_in_child([&] { const tile_plan plan = plan_of(raw, tiles, 1); });
        if (!whole.ok || !one.ok || planning < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        state.counters["call_B/v"] = whole.peak_growth_bytes / n;
        state.counters["tile_call_B/v"] = one.peak_growth_bytes / n;
        state.counters["tile_input_B/v"] = 104.0 * part.n / n;
        state.counters["plan_B/v"] = planning / n;
        state.counters["tile_vertices"] = part.n;
    }
}

void register_all(bool large) {
    std::vector<std::int64_t> sizes = {1000000};
    if (large) sizes.push_back(10000000);
    for (const std::int64_t n : sizes) {
        const std::int64_t per_million = n / 1000000;
        for (const std::int64_t tiles : {std::max<std::int64_t>(4, per_million), 16 * per_million})
            for (const std::int64_t threads : {1, 4})
                benchmark::RegisterBenchmark("plan", plan)
                    ->Args({n, tiles, threads, 0})
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond);
        // Shuffled numbering makes the one-thread call minutes long at 10^7.
        if (n <= 1000000)
            benchmark::RegisterBenchmark("plan", plan)
                ->Args({n, 16 * per_million, 1, 1})
                ->Iterations(2)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("serial", serial)
            ->Args({n, std::max<std::int64_t>(4, per_million)})
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("peak_memory", peak_memory)
            ->Args({n, std::max<std::int64_t>(4, per_million)})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace floodsum::bench

int main(int argc, char** argv) {
    return floodsum::bench::run_benchmarks(argc, argv, floodsum::bench::register_all);
}
