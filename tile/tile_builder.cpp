#include "tile/tile_builder.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "mesh/box.hpp"
#include "mesh/point.hpp"
#include "patch/gates.hpp"
#include "util/bit_set.hpp"
#include "util/compiler_hints.hpp"
#include "util/errors.hpp"
#include "util/processor.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// Queued vertices between two looks at the pool's stop flag inside a tile.
constexpr std::size_t stop_check_interval = 4096;

// The caller's positions and corners in the types the caller holds them in.
template <class real_type, class corner_type>
struct mesh_view {
    const real_type* positions;
    const corner_type* corners;
    std::int32_t base;
    std::int32_t n;
    std::int32_t m;

    point position(std::int32_t v) const { return point_at(positions, v); }
    // Corner k of the 3 x m corners, zero-based, checked again (as in
    // every pass) though the table of the triangles of every vertex checked
    // them all. Throws bad_corner_error when it names no vertex.
    std::int32_t corner(std::size_t k) const { return checked_corner_vertex(corners[k], base, n); }
};

// The triangles of every vertex, as vertex_triangles holds them, with
// offsets of one width.
template <class offset_type>
struct triangles_around {
    const offset_type* offsets;
    const std::int32_t* triangles;
};

// What every tile is built from.
template <class view, class offset_type>
struct tiling {
    const view& mesh;
    const real_array& normals;
    triangles_around<offset_type> around;
    const seed_partition& seeds;
    double dot_thresh;
    double r2;
    bool hardware_count;  // processor_has_popcount()
};

// One worker's scratch: the tile's vertices and triangles as bits, and the
// queue of vertices whose triangles it must carry. A tile cut short because
// the pool is stopping is incomplete; the pool's run then throws.
template <class tiling_type>
class tile_builder {
public:
    tile_builder(const tiling_type& t, const worker_pool& pool)
        : t_(t),
          pool_(pool),
          vertices_(static_cast<std::size_t>(t.mesh.n)),
          triangles_(static_cast<std::size_t>(t.mesh.m)),
          rank_((static_cast<std::size_t>(t.mesh.n) + 63) / 64, 0) {}

    // A tile of finite seeds: the seeds, then every vertex that a vertex
    // already held shares a triangle with and that can pass the distance
    // gate for some point of the seeds' box.
    tile finite_tile(std::int32_t k) {
        queue_.clear();
        add_seeds(k);
        const auto mesh = t_.mesh;
        box b;
        for (const std::int32_t s : queue_) b.add(mesh.position(s));
        const double r2 = t_.r2;
        carry_triangles(
            [&](std::int32_t u) { return passes_distance_gate(box_distance2(b, mesh.position(u)), r2); });
        return collect(k);
    }

    // The tile of the seeds with a non-finite coordinate: the patch of each,
    // flooded with both gates as the whole call floods it. The patch does
    // not depend on the order in which neighbours are met, so the triangle
    // lists serve as rings.
    tile non_finite_tile(std::int32_t k) {
        return std::visit([&](auto normals) { return non_finite_tile_with(k, normals); }, t_.normals);
    }

private:
    template <class normal_type>
    tile non_finite_tile_with(std::int32_t k, const normal_type* normals) {
        queue_.clear();
        add_seeds(k);
        const std::size_t seed_count = queue_.size();
        std::vector<std::int32_t> seen(static_cast<std::size_t>(t_.mesh.n), -1);
        std::vector<std::int32_t> patch;
        for (std::size_t j = 0; j < seed_count && !pool_.stopping(); ++j) {
            const std::int32_t s = queue_[j];
            const point ps = t_.mesh.position(s);
            const point ns = point_at(normals, s);
            patch.assign(1, s);
            seen[static_cast<std::size_t>(s)] = static_cast<std::int32_t>(j);
            for (std::size_t head = 0; head < patch.size(); ++head) {
                // A patch without a finite seed can be its whole part of the
                // mesh: look at the stop flag inside it, as carry_triangles
                // does. The tile is then incomplete, and the pass throws.
                if (head % stop_check_interval == stop_check_interval - 1 && pool_.stopping()) break;
                for_each_neighbour(patch[head], [&](std::int32_t w) {
                    if (seen[static_cast<std::size_t>(w)] == static_cast<std::int32_t>(j)) return;
                    seen[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(j);
                    const point pw = t_.mesh.position(w);
                    const point nw = point_at(normals, w);
                    if (passes_distance_gate(squared_distance(ps, pw), t_.r2) &&
                        passes_normal_gate(normal_dot(nw, ns), t_.dot_thresh)) {
                        patch.push_back(w);
                        if (vertices_.insert(w)) queue_.push_back(w);
                    }
                });
            }
        }
        carry_triangles([](std::int32_t) { return false; });
        return collect(k);
    }

    void add_seeds(std::int32_t k) {
        const std::uint64_t begin = t_.seeds.offsets[static_cast<std::size_t>(k)];
        const std::uint64_t end = t_.seeds.offsets[static_cast<std::size_t>(k) + 1];
        for (std::uint64_t i = begin; i < end; ++i) {
            const std::int32_t s = t_.seeds.seeds[i];
            vertices_.insert(s);
            queue_.push_back(s);
        }
    }

    template <class visit>
    void for_each_neighbour(std::int32_t v, visit&& f) const {
        const auto around = t_.around;
        const std::size_t end = around.offsets[static_cast<std::size_t>(v) + 1];
        for (std::size_t i = around.offsets[static_cast<std::size_t>(v)]; i < end; ++i) {
            const std::size_t first = 3 * static_cast<std::size_t>(around.triangles[i]);
            for (std::size_t j = first; j < first + 3; ++j) {
                const std::int32_t c = t_.mesh.corner(j);
                if (c != v) f(c);
            }
        }
    }

    // Takes in every triangle of every queued vertex and those triangles'
    // corners; a corner met for the first time is queued too when `admit`
    // says the flood may take it in.
    template <class predicate>
    void carry_triangles(predicate&& admit) {
        // Copies, which the compiler can keep in registers across the
        // stores to the bits and the queue.
        const auto around = t_.around;
        const auto mesh = t_.mesh;
        constexpr std::size_t ahead = 4;  // vertices of the queue
        for (std::size_t head = 0; head < queue_.size(); ++head) {
            if (head % stop_check_interval == stop_check_interval - 1 && pool_.stopping()) return;
            // What the vertices a few places on will read, asked for in
            // steps: their offsets, then their triangles, then the corners.
            if (head + 4 * ahead < queue_.size())
                prefetch(around.offsets + static_cast<std::size_t>(queue_[head + 4 * ahead]));
            if (head + 2 * ahead < queue_.size())
                prefetch(around.triangles + around.offsets[static_cast<std::size_t>(queue_[head + 2 * ahead])]);
            if (head + ahead < queue_.size()) {
                const auto u = static_cast<std::size_t>(queue_[head + ahead]);
                for (std::size_t i = around.offsets[u]; i < around.offsets[u + 1]; ++i)
                    prefetch(mesh.corners + 3 * static_cast<std::size_t>(around.triangles[i]));
            }
            const std::int32_t v = queue_[head];
            const std::size_t end = around.offsets[static_cast<std::size_t>(v) + 1];
            for (std::size_t i = around.offsets[static_cast<std::size_t>(v)]; i < end; ++i) {
                const std::int32_t t = around.triangles[i];
                if (!triangles_.insert(t)) continue;
                for (std::size_t j = 3 * static_cast<std::size_t>(t); j < 3 * static_cast<std::size_t>(t) + 3; ++j) {
                    const std::int32_t c = mesh.corner(j);
                    if (vertices_.insert(c) && admit(c)) queue_.push_back(c);
                }
            }
        }
    }

    // The tile's vertices and triangles in ascending order, the corners
    // renumbered by their rank among the tile's vertices; clears the bits.
    // A corner's rank takes a bit count, in one instruction where the
    // processor has it: the portable count is a dozen.
    tile collect(std::int32_t k) {
        if (t_.hardware_count)
            return collect_counting(k, [](std::uint64_t w) { return hardware_bit_count(w); });
        return collect_counting(k, [](std::uint64_t w) { return bit_count(w); });
    }

    template <class counter>
    tile collect_counting(std::int32_t k, counter count) {
        tile out;
        out.vertex_ids.reserve(vertices_.size());
        out.seeds.reserve(t_.seeds.offsets[static_cast<std::size_t>(k) + 1] -
                          t_.seeds.offsets[static_cast<std::size_t>(k)]);
        std::uint32_t* const rank = rank_.data();
        if (!vertices_.empty()) {
            std::uint64_t before = 0;
            for (std::size_t w = vertices_.first_word(); w <= vertices_.last_word(); ++w) {
                rank[w] = static_cast<std::uint32_t>(before);
                std::uint64_t bits = vertices_.word(w);
                before += static_cast<std::uint64_t>(count(bits));
                for (; bits != 0; bits &= bits - 1) {
                    const auto v = static_cast<std::int32_t>(64 * w + static_cast<std::size_t>(lowest_bit(bits)));
                    if (t_.seeds.owner[static_cast<std::size_t>(v)] == k)
                        out.seeds.push_back(static_cast<std::int32_t>(out.vertex_ids.size()));
                    out.vertex_ids.push_back(v);
                }
            }
        }
        out.triangles.reserve(3 * triangles_.size());
        if (!triangles_.empty()) {
            const auto mesh = t_.mesh;
            for (std::size_t w = triangles_.first_word(); w <= triangles_.last_word(); ++w) {
                for (std::uint64_t bits = triangles_.word(w); bits != 0; bits &= bits - 1) {
                    const std::size_t t = 64 * w + static_cast<std::size_t>(lowest_bit(bits));
                    for (std::size_t j = 3 * t; j < 3 * t + 3; ++j) {
                        // The tile's rank of the corner's vertex.
                        const auto v = static_cast<std::uint32_t>(mesh.corner(j));
                        const std::uint64_t below = (std::uint64_t{1} << (v & 63)) - 1;
                        const auto in_word = static_cast<std::uint32_t>(count(vertices_.word(v >> 6) & below));
                        out.triangles.push_back(static_cast<std::int32_t>(rank[v >> 6] + in_word));
                    }
                }
            }
        }
        vertices_.clear();
        triangles_.clear();
        return out;
    }

    const tiling_type& t_;
    const worker_pool& pool_;
    bit_set vertices_;
    bit_set triangles_;
    std::vector<std::uint32_t> rank_;  // tile vertices in the words before each word
    std::vector<std::int32_t> queue_;
};

template <class tiling_type>
std::vector<tile> build_all(const tiling_type& t, worker_pool& pool) {
    // Each worker claims whole tiles, one at a time, with scratch of its own.
    const std::int32_t tile_count = t.seeds.tiles;
    std::vector<tile> tiles(static_cast<std::size_t>(tile_count));
    std::atomic<std::int32_t> next_tile{0};
    pool.run(pool.size(), [&](std::size_t) {
        if (next_tile.load() >= tile_count) return;
        tile_builder<tiling_type> builder(t, pool);
        while (!pool.stopping()) {
            const std::int32_t k = next_tile.fetch_add(1);
            if (k >= tile_count) break;
            tiles[static_cast<std::size_t>(k)] =
                k < t.seeds.leaves ? builder.finite_tile(k) : builder.non_finite_tile(k);
        }
    });
    return tiles;
}

}  // namespace

std::vector<tile> build_tiles(const mesh_arrays& mesh, const vertex_triangles& triangles,
                              const seed_partition& partition, double dot_thresh, double r2,
                              worker_pool& pool) {
    const std::int32_t n = mesh.n;
    const std::int32_t m = mesh.m;
    const bool hardware_count = processor_has_popcount();
    return std::visit(
        [&](auto positions, auto corners) {
            using view = mesh_view<std::remove_const_t<std::remove_pointer_t<decltype(positions)>>,
                                   std::remove_const_t<std::remove_pointer_t<decltype(corners)>>>;
            const view caller{positions, corners, mesh.triangles.base, n, m};
            auto with = [&](const auto& offsets) {
                using offset_type = typename std::decay_t<decltype(offsets)>::value_type;
                const tiling<view, offset_type> t{caller, mesh.normals,
                                                  {offsets.data(), triangles.triangles.data()},
                                                  partition, dot_thresh, r2, hardware_count};
                return build_all(t, pool);
            };
            return triangles.offsets64.empty() ? with(triangles.offsets32) : with(triangles.offsets64);
        },
        mesh.vertices, mesh.triangles.values);
}

}  // namespace floodsum
