/*
 * Supplies benchmarks with meshes, prepared inputs, gate settings and flood counts, along with a
 * bitwise check of sums and the chunk and worker arithmetic. Meshes and counts are built on first
 * request and kept in function-local maps, so a request for grid counts can fill the mesh, input
 * and count caches in turn. Counting floods from every vertex on all hardware threads and merges
 * the partial totals. The caches take no lock, so request them from one thread.
 */
#include "bench_support.hpp"

#include "tests/support/off_mesh.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

namespace floodsum::bench {

namespace {

// Takes the largest divisor of n not above its square root as the row count, so rows times cols is
// exactly n: 100000 gives 250 by 400, and a prime gives a single row.
testing::grid_options grid_shape(std::int32_t n, bool shuffled) {
    std::int32_t rows = static_cast<std::int32_t>(std::sqrt(static_cast<double>(n)));
    while (rows > 1 && n % rows != 0) --rows;
    testing::grid_options options;
    options.rows = rows;
    options.cols = n / rows;
    options.shuffle = shuffled;
    return options;
}

// One seed of the counting flood: the product's flood with counters in place
// of the sum, written plainly (byte flags, cleared through the touched list).
struct counting_flood {
    // Must be all zero, with one entry per vertex, whenever run() starts.
    std::vector<char> flag;
    // Doubles as the list of admitted vertices, since entries are passed by index and never
    // removed.
    std::vector<std::int32_t> queue;
    std::vector<std::int32_t> rejected;

    void run(const patch_input& in, double dot_thresh, double r2, std::int32_t s,
             flood_counts& counts) {
        const patch_vertex seed = vertex_of(in, s);
        const flood_point ps = seed.position;
        const flood_point ns = seed.normal;
        // The seed enters without passing the gates, so a patch has at least one vertex.
        queue.assign(1, s);
        rejected.clear();
        flag[s] = 1;
        // The queue grows inside this loop, hence the index and the size read anew on each pass;
        // push_back may move the storage.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t v = queue[head];
            const std::uint64_t begin = in.rings.begin(v), end = in.rings.end(v);
            // Counts the whole ring, including neighbours already flagged, because the flood
            // examines those entries too.
            counts.ring_entries += static_cast<double>(end - begin);
            for (std::uint64_t k = begin; k < end; ++k) {
                const std::int32_t w = in.rings.neighbours[k];
                if (flag[w]) continue;
                // Flagged before the gates are tested, so a vertex is tested once per seed even
                // when several rings contain it. The gates depend only on seed and vertex, so a
                // second test would give the same answer.
                flag[w] = 1;
                const patch_vertex vw = vertex_of(in, w);
                const flood_point& pw = vw.position;
                const flood_point& nw = vw.normal;
                const double d2 = ((ps.x - pw.x) * (ps.x - pw.x) + (ps.y - pw.y) * (ps.y - pw.y)) +
                                  (ps.z - pw.z) * (ps.z - pw.z);
                const double dot = (nw.y * ns.y + nw.x * ns.x) + nw.z * ns.z;
                // A vertex exactly at the limit is admitted, but a dot product equal to the
                // threshold is not. Rejected vertices are remembered for clearing and never
                // expanded.
                if (!(d2 > r2) && dot > dot_thresh)
                    queue.push_back(w);
                else
                    rejected.push_back(w);
            }
        }
        counts.admitted += static_cast<double>(queue.size());
        counts.largest_patch = std::max<std::int64_t>(counts.largest_patch, queue.size());
        counts.largest_rejected = std::max<std::int64_t>(counts.largest_rejected, rejected.size());
        // Resets only the touched flags, so the cost follows the patch size and not the mesh size.
        for (const std::int32_t v : queue) flag[v] = 0;
        for (const std::int32_t v : rejected) flag[v] = 0;
    }
};

flood_counts count_flood(const patch_input& in, const gate_settings& gates) {
    const std::int64_t n = static_cast<std::int64_t>(in.vertex_count);
    const double r2 = gates.max_dist * gates.max_dist;
    const std::int64_t parts = std::max(1u, std::thread::hardware_concurrency());
    std::vector<flood_counts> part_counts(static_cast<std::size_t>(parts));
    std::vector<std::thread> threads;
    for (std::int64_t p = 0; p < parts; ++p) {
        // p is captured by value because the loop changes it while threads run. Each thread has
        // its own flags and writes only its own entry of part_counts.
        threads.emplace_back([&, p] {
            counting_flood flood;
            flood.flag.assign(static_cast<std::size_t>(n), 0);
            // Neighbouring ranges share their bound, so each seed is counted once: 10 seeds in 4
            // parts split at 0, 2, 5, 7 and 10.
            for (std::int64_t s = n * p / parts; s < n * (p + 1) / parts; ++s)
                flood.run(in, gates.dot_thresh, r2, static_cast<std::int32_t>(s), part_counts[p]);
        });
    }
    for (std::thread& t : threads) t.join();
    flood_counts total;
    for (const flood_counts& c : part_counts) {
        total.ring_entries += c.ring_entries;
        total.admitted += c.admitted;
        total.largest_patch = std::max(total.largest_patch, c.largest_patch);
        total.largest_rejected = std::max(total.largest_rejected, c.largest_rejected);
    }
    return total;
}

}  // namespace

flood_counts count_patches(const patch_input& input, const gate_settings& gates) {
    return count_flood(input, gates);
}

const testing::raw_mesh& grid_mesh(std::int32_t n, bool shuffled) {
    static std::map<std::pair<std::int32_t, bool>, std::unique_ptr<testing::raw_mesh>> cache;
    auto& slot = cache[{n, shuffled}];
    if (!slot)
        slot = std::make_unique<testing::raw_mesh>(
            testing::make_grid_mesh(grid_shape(n, shuffled), 20240601 + n));
    return *slot;
}

const patch_input& prepared_grid(std::int32_t n, bool shuffled) {
    static std::map<std::pair<std::int32_t, bool>, std::unique_ptr<patch_input>> cache;
    auto& slot = cache[{n, shuffled}];
    if (!slot) {
        const testing::raw_mesh& raw = grid_mesh(n, shuffled);
        slot = std::make_unique<patch_input>(prepare_patch_input(testing::arrays_of(raw)));
    }
    return *slot;
}

// The distance limit is the radius of a circle with area patch_vertices, about 3.09 for 30. A
// threshold of -2 lies below any dot product of unit normals, leaving distance as the only gate.
gate_settings gates_for_patch(double patch_vertices) {
    const double pi = 3.14159265358979323846;
    return gate_settings{-2.0, std::sqrt(patch_vertices / pi)};
}

const flood_counts& counted_flood(std::int32_t n, bool shuffled, const gate_settings& gates) {
    using key = std::tuple<std::int32_t, bool, double, double>;
    static std::map<key, flood_counts> cache;
    const key k{n, shuffled, gates.dot_thresh, gates.max_dist};
    // The gates are compared as exact doubles, so a limit differing in its last bit is counted
    // afresh.
    auto found = cache.find(k);
    if (found == cache.end())
        found = cache.emplace(k, count_flood(prepared_grid(n, shuffled), gates)).first;
    return found->second;
}

const testing::raw_mesh& user_mesh(const std::string& name) {
    static std::map<std::string, std::unique_ptr<testing::raw_mesh>> cache;
    auto& slot = cache[name];
    if (!slot) {
        testing::raw_mesh raw;
        // A prefix test; any name not starting with "grid" gets the bunny.
        if (name.rfind("grid", 0) == 0) {
            testing::grid_options o = grid_shape(1000000, false);
            raw = testing::make_grid_mesh(o, 20240601 + 1000000);
        } else {
            raw = testing::subdivide_midpoints(
                testing::read_off(FLOODSUM_SOURCE_DIR "/matlab/examples/bunny.off"), 5,
                name.find("_sorted") != std::string::npos);
        }
        // Applies to both meshes, after building, so the shuffled variant has the same geometry
        // under other vertex numbers.
        if (name.find("_shuffled") != std::string::npos) raw = testing::renumber_randomly(raw, 17);
        slot = std::make_unique<testing::raw_mesh>(std::move(raw));
    }
    return *slot;
}

gate_settings user_gates(const std::string& name) {
    if (name.rfind("grid", 0) == 0) return gates_for_patch(30.0);
    // Measured once on the plain bunny, so all its numberings share the same gates.
    static const double edge = testing::mean_edge_length(user_mesh("bunny"));
    return gate_settings{std::cos(30.0 * 3.14159265358979323846 / 180.0), 4.0 * edge};
}

const flood_counts& user_counts(const std::string& name) {
    static std::map<std::string, flood_counts> cache;
    auto found = cache.find(name);
    if (found == cache.end()) {
        const testing::raw_mesh& raw = user_mesh(name);
        const patch_input input =
            prepare_patch_input(testing::arrays_of(raw), {std::max(1u, std::thread::hardware_concurrency())});
        found = cache.emplace(name, count_flood(input, user_gates(name))).first;
    }
    return found->second;
}

// Compares bytes, so 0.0 and -0.0 count as different while NaNs with equal bits match. A
// difference in length also aborts.
void require_same_sums(const std::vector<double>& ours, const std::vector<double>& want,
                       const std::string& what) {
    if (ours.size() == want.size() &&
        (ours.empty() || std::memcmp(ours.data(), want.data(), ours.size() * sizeof(double)) == 0))
        return;
    std::fprintf(stderr, "\n*** %s: the sums differ from the tuned baseline's. Aborting.\n",
                 what.c_str());
    std::abort();
}

// Aims at 16 chunks per worker, within 1 to 256: 4096 seeds on 2 workers give 128. Workers must
// not be zero.
std::int32_t automatic_chunk(std::int64_t n, std::int64_t workers) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n / (workers * 16), 1, 256));
}

// Allows one worker per 256 full seeds, up to the requested threads and at least one: 1000 seeds
// with 8 threads give 3.
std::int64_t automatic_workers(std::int64_t n, unsigned threads) {
    constexpr std::int64_t min_seeds_per_worker = 256;
    const std::int64_t wanted = std::max<unsigned>(threads, 1);
    return std::max<std::int64_t>(1, std::min(wanted, n / min_seeds_per_worker));
}

}  // namespace floodsum::bench
