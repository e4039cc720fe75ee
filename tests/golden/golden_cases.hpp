// The fixed cases whose results must have the same bits in every build, on
// every platform and on every path the code can take at run time, and the
// digest that stands for each result in tests/golden/digests.txt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mesh/ring_table.hpp"
#include "mesh/vertex_normals_and_areas.hpp"
#include "patch/patch_areas.hpp"
#include "tests/support/gate_edges.hpp"
#include "tests/support/off_mesh.hpp"
#include "tests/support/raw_mesh.hpp"
#include "tests/support/tiled_call.hpp"
#include "tile/tiles.hpp"
#include "util/worker_pool.hpp"

namespace floodsum::testing {

// The paths a run can take where the mesh or the processor decides: the
// flood's internal numbering, and the ring table's row sort.
struct golden_path {
    vertex_numbering numbering = vertex_numbering::automatic;
    row_sort sort = row_sort::automatic;
    std::string name;
};

// Every path that runs here: the automatic one, each numbering, each row
// sort.
inline std::vector<golden_path> golden_paths_here() {
    std::vector<golden_path> paths = {{vertex_numbering::automatic, row_sort::automatic, "automatic"},
                                      {vertex_numbering::callers, row_sort::automatic, "callers"},
                                      {vertex_numbering::spatial, row_sort::automatic, "spatial"}};
    for (const row_sort sort : row_sorts_here())
        paths.push_back({vertex_numbering::automatic, sort, sort == row_sort::avx2 ? "rows_avx2" : "rows_scalar"});
    return paths;
}

struct golden_result {
    std::string name;
    std::vector<double> values;  // integer results are held as the doubles they convert to
};

// The bits a digest takes of `value`: its own, but one quiet NaN for every
// NaN. The NaN that an invalid operation makes (Inf - Inf, 0 * Inf) has its
// sign bit set on x86-64 and clear on Arm: the processor's, not the code's.
inline std::uint64_t golden_bits(double value) {
    std::uint64_t b;
    std::memcpy(&b, &value, sizeof b);
    return value != value ? 0x7ff8000000000000u : b;
}

// FNV-1a over the golden_bits of each value, lowest byte first: the same on
// every platform, whatever its byte order.
inline std::uint64_t golden_digest(const std::vector<double>& values) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const double value : values) {
        const std::uint64_t b = golden_bits(value);
        for (int byte = 0; byte < 8; ++byte) {
            hash ^= (b >> (8 * byte)) & 0xffu;
            hash *= 0x100000001b3u;
        }
    }
    return hash;
}

// Where a digest line shows raw values: the first, the middle, the last.
inline std::vector<std::size_t> golden_sample_indices(std::size_t count) {
    if (count == 0) return {};
    if (count < 3) return {0, count - 1};
    return {0, count / 2, count - 1};
}

namespace golden_detail {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double cos30 = 0.8660254037844387;  // cosd(30), as a double
const double cos10 = 0.984807753012208;   // cosd(10)

// The sums of every vertex, or of `seeds` alone.
inline std::vector<double> patch_areas(const raw_mesh& raw, double dot_thresh, double max_dist,
                                       const golden_path& path, const std::vector<std::int32_t>* seeds = nullptr) {
    flood_tuning tuning;
    tuning.numbering = path.numbering;
    std::vector<double> out(seeds != nullptr ? seeds->size() : static_cast<std::size_t>(raw.n));
    const patch_input input = prepare_patch_input(arrays_of(raw), {3}, tuning);
    compute_patch_areas(input, raw.areas.data(), dot_thresh, max_dist, out.data(), {3}, nullptr, tuning,
                        seeds != nullptr ? seed_set(seeds->data(), seeds->size()) : seed_set());
    return out;
}

inline void append(std::vector<double>& to, const std::vector<double>& values) {
    to.insert(to.end(), values.begin(), values.end());
}

template <class integer>
void append_integers(std::vector<double>& to, const std::vector<integer>& values) {
    for (const integer v : values) to.push_back(static_cast<double>(v));
}

inline raw_mesh grid(std::int32_t rows, std::int32_t cols, std::uint64_t seed, bool shuffle,
                     double special_values = 0.0) {
    grid_options o;
    o.rows = rows;
    o.cols = cols;
    o.components = 2;
    o.isolated = 5;
    o.duplicate_triangles = 0.05;
    o.degenerate_triangles = 0.05;
    o.special_values = special_values;
    o.shuffle = shuffle;
    return make_grid_mesh(o, seed);
}

// Infinite coordinates and normals, signed zeros in positions, normals and
// areas, beside the NaNs of special_values.
inline raw_mesh non_finite_grid() {
    raw_mesh raw = grid(14, 18, 77, true, 0.06);
    const double specials[] = {inf, -inf, -0.0, 0.0};
    random_source rng(78);
    for (int k = 0; k < 40; ++k) {
        const auto v = static_cast<std::size_t>(rng.below(static_cast<std::uint64_t>(raw.n)));
        const double value = specials[k % 4];
        (k % 3 == 0 ? raw.vertices : raw.normals)[3 * v + rng.below(3)] = value;
        if (k % 4 == 2) raw.areas[v] = -0.0;
    }
    return raw;
}

inline const raw_mesh& bunny() {
    static const raw_mesh mesh = read_off(std::string(FLOODSUM_SOURCE_DIR) + "/matlab/examples/bunny.off");
    return mesh;
}

inline std::vector<double> normals_and_areas(const raw_mesh& raw) {
    std::vector<double> normals(3 * static_cast<std::size_t>(raw.n));
    std::vector<double> areas(static_cast<std::size_t>(raw.n));
    compute_vertex_normals_and_areas(arrays_of(raw), normals.data(), areas.data(), {2});
    append(normals, areas);
    return normals;
}

inline std::vector<double> ring_rows(const raw_mesh& raw, const golden_path& path) {
    worker_pool pool(2);
    const ring_table rings = build_ring_table(arrays_of(raw), nullptr, pool, std::uint64_t{1} << 32, path.sort);
    std::vector<double> values;
    for (std::size_t v = 0; v <= rings.vertex_count(); ++v) values.push_back(static_cast<double>(rings.begin(v)));
    for (const std::int32_t w : rings.neighbours) values.push_back(w);
    return values;
}

// The plan's tiles (vertices, seeds and triangles of each, in order), then
// the tiled sums in the whole mesh's order.
inline std::vector<double> tiles_and_sums(const raw_mesh& raw, double dot_thresh, double max_dist,
                                          std::int32_t wanted, const golden_path& path) {
    const tile_plan plan = plan_tiles(arrays_of(raw), dot_thresh, max_dist, wanted, {2});
    std::vector<double> values = {plan.whole ? 1.0 : 0.0, static_cast<double>(plan.tiles.size())};
    for (const tile& t : plan.tiles) {
        append_integers(values, t.vertex_ids);
        append_integers(values, t.seeds);
        append_integers(values, t.triangles);
    }
    std::string problem;
    append(values, tiled_sums(raw, plan, [&](const raw_mesh& part, const std::vector<std::int32_t>& seeds) {
        return patch_areas(part, dot_thresh, max_dist, path, &seeds);
    }, problem));
    if (!problem.empty()) values.push_back(nan);  // a plan that fits no mesh matches no digest
    return values;
}

}  // namespace golden_detail

// Every case's result computed on `path`.
inline std::vector<golden_result> golden_results(const golden_path& path) {
    using namespace golden_detail;
    std::vector<golden_result> out;
    const auto add = [&out](std::string name, std::vector<double> values) {
        out.push_back({std::move(name), std::move(values)});
    };

    // Generated meshes of several shapes and numberings; the last is large
    // enough, and its numbering far enough from its geometry, for the flood
    // to choose its own order.
    const raw_mesh shuffled = grid(16, 16, 11, true);
    const raw_mesh sequential = grid(40, 30, 12, false);
    const raw_mesh strip = grid(3, 400, 13, true);
    const raw_mesh large = grid(182, 182, 14, true);
    for (const auto& [name, raw] : {std::pair{"grid_16x16_shuffled", &shuffled},
                                    std::pair{"grid_40x30_in_order", &sequential},
                                    std::pair{"grid_3x400_shuffled", &strip},
                                    std::pair{"grid_182x182_shuffled", &large}}) {
        add(std::string("patch_areas/") + name + "/dot0.5_dist2.5", patch_areas(*raw, 0.5, 2.5, path));
        // Every seed of an open call walks its whole part of the mesh.
        if (raw != &large) add(std::string("patch_areas/") + name + "/open", patch_areas(*raw, -2.0, inf, path));
    }
    add("patch_areas/grid_40x30_in_order/cos10_dist1", patch_areas(sequential, cos10, 1.0, path));

    const raw_mesh specials = non_finite_grid();
    add("patch_areas/non_finite/dot0.5_dist2.5", patch_areas(specials, 0.5, 2.5, path));
    add("patch_areas/non_finite/open", patch_areas(specials, -2.0, inf, path));
    add("patch_areas/non_finite/nan_dist", patch_areas(specials, 0.2, nan, path));

    // Gate values one rounding either side of pairs' own dot products and
    // squared distances.
    const gate_edges edges = rough_grid_gate_edges();
    std::vector<double> at_dot_edges, at_distance_edges;
    for (const double t : edges.dot_threshes) append(at_dot_edges, patch_areas(edges.mesh, t, inf, path));
    for (const double d : edges.max_dists) append(at_distance_edges, patch_areas(edges.mesh, -2.0, d, path));
    add("patch_areas/gate_edges/dot_threshes", at_dot_edges);
    add("patch_areas/gate_edges/max_dists", at_distance_edges);

    // The bunny, subdivided, and renumbered at random.
    const raw_mesh& rabbit = bunny();
    const raw_mesh fine = renumber_randomly(subdivide_midpoints(rabbit, 1), 5);
    add("patch_areas/bunny/cos30_dist0.8", patch_areas(rabbit, cos30, 0.8, path));
    add("patch_areas/bunny/cos10_dist2", patch_areas(rabbit, cos10, 2.0, path));
    add("patch_areas/bunny_subdivided_renumbered/cos30_dist0.8", patch_areas(fine, cos30, 0.8, path));

    add("vertex_normals_and_areas/bunny", normals_and_areas(rabbit));
    add("vertex_normals_and_areas/bunny_subdivided_renumbered", normals_and_areas(fine));
    add("vertex_normals_and_areas/non_finite", normals_and_areas(specials));

    add("ring_table/grid_40x30_in_order", ring_rows(sequential, path));
    add("ring_table/bunny_subdivided_renumbered", ring_rows(fine, path));

    add("tiles/grid_182x182_shuffled/dot0.5_dist2.5", tiles_and_sums(large, 0.5, 2.5, 6, path));
    add("tiles/bunny/cos30_dist0.8", tiles_and_sums(rabbit, cos30, 0.8, 5, path));
    add("tiles/non_finite/dot0.5_dist2.5", tiles_and_sums(specials, 0.5, 2.5, 4, path));
    return out;
}

}  // namespace floodsum::testing
