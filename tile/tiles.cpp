#include "tile/tiles.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "mesh/point.hpp"
#include "patch/gates.hpp"
#include "util/parallel.hpp"

namespace floodsum {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Grid cells per wanted tile: enough for the halving splits to balance the
// tiles' seed counts to within a few per cent.
constexpr double cells_per_tile = 1024.0;
constexpr double min_cells = 4096.0;
constexpr double max_cells = 4194304.0;  // 2^22: at most 48 MB of cell tables

// Items per part of a pass: enough that claiming a part costs nothing
// beside it, few enough that a lone worker polls the stop check often.
constexpr std::size_t items_per_part = 65536;
// Queued vertices between two looks at the pool's stop flag inside a tile.
constexpr std::size_t stop_check_interval = 4096;

[[noreturn]] void throw_subscript_error() {
    throw std::out_of_range("invalid vector<T> subscript");
}

std::size_t parts_for(std::size_t items, const worker_pool& pool) {
    return part_count(items, items_per_part, pool);
}

bool is_finite_point(const point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Vertex v of 3 x n values, as the doubles the flood reads.
template <class T>
point point_at(const T* values, std::int32_t v) {
    const T* p = values + 3 * static_cast<std::size_t>(v);
    return point{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

// The caller's positions and corners in the types the caller holds them in.
template <class real_type, class corner_type>
struct mesh_view {
    const real_type* positions;
    const corner_type* corners;
    std::int32_t base;
    std::int32_t n;
    std::int32_t m;

    point position(std::int32_t v) const { return point_at(positions, v); }
    // Corner k of the 3 x m corners, zero-based; -1 when it names no vertex.
    std::int32_t corner(std::size_t k) const { return corner_vertex(corners[k], base, n); }
};

struct box {
    double lo[3] = {infinity, infinity, infinity};
    double hi[3] = {-infinity, -infinity, -infinity};

    void add(const point& p) {
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    void add(const box& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
};

// The squared distance the flood computes between w and the point of `b`
// nearest to it, axis by axis. Rounding is monotone, so for every point s of
// `b` this is at most the flood's ((s.x-w.x)^2 + (s.y-w.y)^2) + (s.z-w.z)^2:
// each difference is at least as large in magnitude, each square and each
// sum of non-negative terms at least as large. It is NaN when a coordinate
// of w is NaN (so is the flood's, which then admits w), and infinite when one
// is infinite (as is the flood's, for every finite s).
double box_distance2(const box& b, const point& p) {
    const double w[3] = {p.x, p.y, p.z};
    double square[3];
    for (int a = 0; a < 3; ++a) {
        const double nearest = w[a] < b.lo[a] ? b.lo[a] : (w[a] > b.hi[a] ? b.hi[a] : w[a]);
        const double d = nearest - w[a];
        square[a] = d * d;
    }
    return (square[0] + square[1]) + square[2];
}

// The flood's squared distance between the two far corners of `b`: no pair
// of points of `b` gives the flood a larger one.
double box_diagonal2(const box& b) {
    double square[3];
    for (int a = 0; a < 3; ++a) {
        const double d = b.hi[a] - b.lo[a];
        square[a] = d * d;
    }
    return (square[0] + square[1]) + square[2];
}

// A grid of cubic cells over the box of the finite positions, computed on
// halved coordinates so that no extent overflows. It only decides which tile
// owns a seed; exactness never depends on its rounding.
struct grid {
    double lo[3] = {0.0, 0.0, 0.0};
    double cell = 0.0;
    std::int32_t count[3] = {1, 1, 1};

    std::size_t cells() const {
        return static_cast<std::size_t>(count[0]) * static_cast<std::size_t>(count[1]) *
               static_cast<std::size_t>(count[2]);
    }
    std::int32_t along(int a, double coordinate) const {
        if (count[a] == 1) return 0;
        const double f = std::floor((coordinate * 0.5 - lo[a]) / cell);
        if (!(f > 0.0)) return 0;
        if (f >= static_cast<double>(count[a] - 1)) return count[a] - 1;
        return static_cast<std::int32_t>(f);
    }
    std::size_t index(const std::int32_t c[3]) const {
        return (static_cast<std::size_t>(c[2]) * static_cast<std::size_t>(count[1]) +
                static_cast<std::size_t>(c[1])) *
                   static_cast<std::size_t>(count[0]) +
               static_cast<std::size_t>(c[0]);
    }
    std::size_t cell_of(const point& p) const {
        const std::int32_t c[3] = {along(0, p.x), along(1, p.y), along(2, p.z)};
        return index(c);
    }
};

// The largest cubic cell side that gives no more than `budget` cells.
grid make_grid(const box& finite, double budget) {
    grid g;
    double extent[3];
    double longest = 0.0;
    for (int a = 0; a < 3; ++a) {
        g.lo[a] = finite.lo[a] * 0.5;
        extent[a] = finite.hi[a] * 0.5 - g.lo[a];
        longest = std::max(longest, extent[a]);
    }
    if (!(longest > 0.0)) return g;
    auto cells_for = [&](double side) {
        double total = 1.0;
        for (int a = 0; a < 3; ++a) total *= std::max(1.0, std::ceil(extent[a] / side));
        return total;
    };
    double small = longest / budget, large = longest;
    for (int step = 0; step < 64; ++step) {
        const double mid = 0.5 * (small + large);
        if (cells_for(mid) <= budget)
            large = mid;
        else
            small = mid;
    }
    g.cell = large;
    for (int a = 0; a < 3; ++a)
        g.count[a] = static_cast<std::int32_t>(
            std::min(budget, std::max(1.0, std::ceil(extent[a] / large))));
    return g;
}

using cell_counts = std::vector<std::atomic<std::uint32_t>>;

// A block of grid cells, [lo, hi) along each axis.
struct cell_block {
    std::int32_t lo[3];
    std::int32_t hi[3];
};

// Gives every occupied cell of `block` a leaf number, splitting the block in
// two along its longest occupied side, at the cut nearest to dividing the
// seeds in the ratio of the parts each side gets, until `parts` is 1 or
// the block is a single occupied cell. Every leaf holds at least one seed.
void split_cells(const grid& g, const cell_counts& counts, cell_block block, std::int32_t parts,
                 std::vector<std::int32_t>& leaf_of_cell, std::int32_t& leaves) {
    // Seeds per slice along each axis; then the block shrinks to its
    // occupied slices, so that every cut leaves seeds on both sides.
    std::vector<std::uint64_t> slices[3];
    for (int a = 0; a < 3; ++a)
        slices[a].assign(static_cast<std::size_t>(block.hi[a] - block.lo[a]), 0);
    std::uint64_t total = 0;
    std::int32_t c[3];
    for (c[2] = block.lo[2]; c[2] < block.hi[2]; ++c[2])
        for (c[1] = block.lo[1]; c[1] < block.hi[1]; ++c[1])
            for (c[0] = block.lo[0]; c[0] < block.hi[0]; ++c[0]) {
                const std::uint32_t k = counts[g.index(c)].load(std::memory_order_relaxed);
                for (int a = 0; a < 3; ++a) slices[a][static_cast<std::size_t>(c[a] - block.lo[a])] += k;
                total += k;
            }
    if (total == 0) return;
    for (int a = 0; a < 3; ++a) {
        std::int32_t first = 0, last = block.hi[a] - block.lo[a] - 1;
        while (slices[a][static_cast<std::size_t>(first)] == 0) ++first;
        while (slices[a][static_cast<std::size_t>(last)] == 0) --last;
        slices[a].erase(slices[a].begin() + last + 1, slices[a].end());
        slices[a].erase(slices[a].begin(), slices[a].begin() + first);
        block.hi[a] = block.lo[a] + last + 1;
        block.lo[a] += first;
    }
    int axis = -1;
    std::int32_t longest = 1;
    for (int a = 0; a < 3; ++a) {
        if (block.hi[a] - block.lo[a] > longest) {
            longest = block.hi[a] - block.lo[a];
            axis = a;
        }
    }
    if (parts <= 1 || axis < 0) {
        const std::int32_t leaf = leaves++;
        for (c[2] = block.lo[2]; c[2] < block.hi[2]; ++c[2])
            for (c[1] = block.lo[1]; c[1] < block.hi[1]; ++c[1])
                for (c[0] = block.lo[0]; c[0] < block.hi[0]; ++c[0]) leaf_of_cell[g.index(c)] = leaf;
        return;
    }
    const double target = static_cast<double>(total) * static_cast<double>(parts / 2) / parts;
    std::uint64_t below = 0, below_cut = 0;
    std::int32_t cut = 1;
    double best = infinity;
    for (std::int32_t k = 1; k < longest; ++k) {
        below += slices[axis][static_cast<std::size_t>(k - 1)];
        const double miss = std::abs(static_cast<double>(below) - target);
        if (miss < best) {
            best = miss;
            cut = k;
            below_cut = below;
        }
    }
    const double share = static_cast<double>(below_cut) / static_cast<double>(total);
    const auto left_parts = static_cast<std::int32_t>(
        std::clamp(std::round(share * parts), 1.0, static_cast<double>(parts - 1)));
    cell_block left = block, right = block;
    left.hi[axis] = block.lo[axis] + cut;
    right.lo[axis] = left.hi[axis];
    slices[0].clear();
    slices[1].clear();
    slices[2].clear();
    split_cells(g, counts, left, left_parts, leaf_of_cell, leaves);
    split_cells(g, counts, right, parts - left_parts, leaf_of_cell, leaves);
}

// Throws when a corner names no vertex: the check a call's preparation makes.
template <class view>
void check_corners(const view& mesh, worker_pool& pool) {
    const auto m = static_cast<std::size_t>(mesh.m);
    pool.run_ranges(m, parts_for(m, pool), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = 3 * lo; k < 3 * hi; ++k)
            if (mesh.corner(k) < 0) throw_subscript_error();
    });
}

// The box of the finite positions and the count of the others.
template <class view>
box finite_box(const view& mesh, worker_pool& pool, std::int32_t& non_finite) {
    const auto n = static_cast<std::size_t>(mesh.n);
    const std::size_t parts = parts_for(n, pool);
    std::vector<box> boxes(parts);
    std::vector<std::int32_t> others(parts, 0);
    pool.run(parts, [&](std::size_t part) {
        for (std::size_t v = share_begin(n, part, parts); v < share_begin(n, part + 1, parts); ++v) {
            const point p = mesh.position(static_cast<std::int32_t>(v));
            if (is_finite_point(p))
                boxes[part].add(p);
            else
                ++others[part];
        }
    });
    box all;
    non_finite = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        all.add(boxes[part]);
        non_finite += others[part];
    }
    return all;
}

// The tile of every vertex's seed: a leaf of the grid's split for a finite
// position, `leaves` (the tile after the leaves) for the others.
template <class view>
std::vector<std::int32_t> owners(const view& mesh, const box& finite, std::int32_t non_finite,
                                 std::int32_t wanted, worker_pool& pool, std::int32_t& leaves) {
    const auto n = static_cast<std::size_t>(mesh.n);
    const std::size_t parts = parts_for(n, pool);
    std::vector<std::int32_t> owner(n, -1);
    leaves = 0;
    if (non_finite < mesh.n) {
        // First the cell of every finite position, counted per cell.
        const grid g = make_grid(finite, std::clamp(cells_per_tile * wanted, min_cells, max_cells));
        cell_counts counts(g.cells());
        for (std::atomic<std::uint32_t>& c : counts) c.store(0, std::memory_order_relaxed);
        const bool shared = pool.size() > 1;
        pool.run_ranges(n, parts, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t v = lo; v < hi; ++v) {
                const point p = mesh.position(static_cast<std::int32_t>(v));
                if (!is_finite_point(p)) continue;
                const std::size_t cell = g.cell_of(p);
                owner[v] = static_cast<std::int32_t>(cell);
                relaxed_add(counts[cell], std::uint32_t{1}, shared);
            }
        });
        std::vector<std::int32_t> leaf_of_cell(g.cells(), -1);
        split_cells(g, counts, cell_block{{0, 0, 0}, {g.count[0], g.count[1], g.count[2]}}, wanted,
                    leaf_of_cell, leaves);
        pool.run_ranges(n, parts, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t v = lo; v < hi; ++v)
                if (owner[v] >= 0) owner[v] = leaf_of_cell[static_cast<std::size_t>(owner[v])];
        });
    }
    pool.run_ranges(n, parts, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t v = lo; v < hi; ++v)
            if (owner[v] < 0) owner[v] = leaves;
    });
    return owner;
}

// The seeds of every tile, ascending: tile k's are
// list[offsets[k] .. offsets[k + 1]). A counting sort by owner, in parts
// whose ranges of vertices follow each other.
struct seed_lists {
    std::vector<std::uint64_t> offsets;
    std::vector<std::int32_t> list;
};

seed_lists sort_seeds(const std::vector<std::int32_t>& owner, std::int32_t tile_count,
                      worker_pool& pool) {
    const std::size_t n = owner.size();
    const auto tiles = static_cast<std::size_t>(tile_count);
    const std::size_t parts = parts_for(n, pool);
    // next[part * tiles + k]: first the seeds of tile k in the part's range,
    // then where the part writes the next of them.
    std::vector<std::uint64_t> next(parts * tiles, 0);
    pool.run(parts, [&](std::size_t part) {
        std::uint64_t* count = next.data() + part * tiles;
        for (std::size_t v = share_begin(n, part, parts); v < share_begin(n, part + 1, parts); ++v)
            ++count[static_cast<std::size_t>(owner[v])];
    });
    seed_lists seeds;
    seeds.offsets.assign(tiles + 1, 0);
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < tiles; ++k) {
        seeds.offsets[k] = start;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::uint64_t count = next[part * tiles + k];
            next[part * tiles + k] = start;
            start += count;
        }
    }
    seeds.offsets[tiles] = start;
    seeds.list.resize(n);
    pool.run(parts, [&](std::size_t part) {
        std::uint64_t* at = next.data() + part * tiles;
        for (std::size_t v = share_begin(n, part, parts); v < share_begin(n, part + 1, parts); ++v)
            seeds.list[at[static_cast<std::size_t>(owner[v])]++] = static_cast<std::int32_t>(v);
    });
    return seeds;
}

// For every vertex, the triangles that name it, in no fixed order (twice or
// three times for a triangle that names it at several corners). The tiles
// are sets, so the order changes none of them.
struct incidence {
    std::vector<std::uint64_t> offsets;  // n + 1
    fresh_vector<std::int32_t> triangles;
};

template <class view>
incidence make_incidence(const view& mesh, worker_pool& pool) {
    const auto n = static_cast<std::size_t>(mesh.n);
    const auto m = static_cast<std::size_t>(mesh.m);
    const std::size_t triangle_parts = parts_for(m, pool);
    const bool shared = pool.size() > 1;
    // cursor[v]: first the count of v's corners, then where the next of
    // its triangles goes.
    std::vector<std::atomic<std::uint64_t>> cursor(n);
    for (std::atomic<std::uint64_t>& c : cursor) c.store(0, std::memory_order_relaxed);
    pool.run_ranges(m, triangle_parts, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = 3 * lo; k < 3 * hi; ++k)
            relaxed_add(cursor[static_cast<std::size_t>(mesh.corner(k))], std::uint64_t{1}, shared);
    });
    incidence inc;
    inc.offsets.resize(n + 1);
    std::uint64_t start = 0;
    for (std::size_t v = 0; v < n; ++v) {
        inc.offsets[v] = start;
        start += cursor[v].load(std::memory_order_relaxed);
        cursor[v].store(inc.offsets[v], std::memory_order_relaxed);
    }
    inc.offsets[n] = start;
    inc.triangles.resize(3 * m);
    pool.run_ranges(m, triangle_parts, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = 3 * lo; k < 3 * hi; ++k) {
            const std::uint64_t at =
                relaxed_add(cursor[static_cast<std::size_t>(mesh.corner(k))], std::uint64_t{1}, shared);
            inc.triangles[at] = static_cast<std::int32_t>(k / 3);
        }
    });
    return inc;
}

// One bit per item, with the range of items set so far, so that collecting
// and clearing cost what the tile holds rather than the mesh's size.
class bit_set {
public:
    explicit bit_set(std::size_t size) : words_((size + 63) / 64, 0) {}

    // Sets bit i; true when it was clear.
    bool insert(std::int32_t i) {
        std::uint64_t& word = words_[static_cast<std::size_t>(i) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (i & 63);
        if (word & bit) return false;
        word |= bit;
        first_ = std::min(first_, i);
        last_ = std::max(last_, i);
        ++size_;
        return true;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t first_word() const { return static_cast<std::size_t>(first_) >> 6; }
    std::size_t last_word() const { return static_cast<std::size_t>(last_) >> 6; }
    std::uint64_t word(std::size_t w) const { return words_[w]; }

    void clear() {
        if (size_ > 0) std::fill(words_.begin() + first_word(), words_.begin() + last_word() + 1, 0);
        first_ = std::numeric_limits<std::int32_t>::max();
        last_ = -1;
        size_ = 0;
    }

private:
    std::vector<std::uint64_t> words_;
    std::int32_t first_ = std::numeric_limits<std::int32_t>::max();
    std::int32_t last_ = -1;
    std::size_t size_ = 0;
};

// The set bits of `word`, counted in registers: without -mpopcnt the
// compiler's own popcount is a library call.
int bit_count(std::uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int>((word * 0x0101010101010101u) >> 56);
}

// The index of the lowest set bit of a word that has one.
int lowest_bit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(word);
#else
    return bit_count((word & (~word + 1)) - 1);
#endif
}

// What every tile is built from.
template <class view>
struct tiling {
    const view& mesh;
    const real_array& normals;
    const incidence& inc;
    const std::vector<std::int32_t>& owner;
    const seed_lists& seeds;
    double dot_thresh;
    double r2;
};

// One worker's scratch: the tile's vertices and triangles as bits, and the
// queue of vertices whose triangles it must carry. A tile cut short because
// the pool is stopping is incomplete; the pool's run then throws.
template <class view>
class tile_builder {
public:
    tile_builder(const tiling<view>& t, const worker_pool& pool)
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
        box b;
        for (const std::int32_t s : queue_) b.add(t_.mesh.position(s));
        const double r2 = t_.r2;
        carry_triangles([&](std::int32_t u) { return !(box_distance2(b, t_.mesh.position(u)) > r2); });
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
            const std::int32_t s = t_.seeds.list[i];
            vertices_.insert(s);
            queue_.push_back(s);
        }
    }

    template <class visit>
    void for_each_neighbour(std::int32_t v, visit&& f) const {
        const incidence& inc = t_.inc;
        for (std::uint64_t i = inc.offsets[static_cast<std::size_t>(v)];
             i < inc.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
            const std::size_t first = 3 * static_cast<std::size_t>(inc.triangles[i]);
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
        const incidence& inc = t_.inc;
        for (std::size_t head = 0; head < queue_.size(); ++head) {
            if (head % stop_check_interval == stop_check_interval - 1 && pool_.stopping()) return;
            const std::int32_t v = queue_[head];
            for (std::uint64_t i = inc.offsets[static_cast<std::size_t>(v)];
                 i < inc.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
                const std::int32_t t = inc.triangles[i];
                if (!triangles_.insert(t)) continue;
                for (std::size_t j = 3 * static_cast<std::size_t>(t); j < 3 * static_cast<std::size_t>(t) + 3; ++j) {
                    const std::int32_t c = t_.mesh.corner(j);
                    if (vertices_.insert(c) && admit(c)) queue_.push_back(c);
                }
            }
        }
    }

    // The tile's vertices and triangles in ascending order, the corners
    // renumbered by their rank among the tile's vertices; clears the bits.
    tile collect(std::int32_t k) {
        tile out;
        out.vertices.reserve(vertices_.size());
        if (!vertices_.empty()) {
            std::uint64_t before = 0;
            for (std::size_t w = vertices_.first_word(); w <= vertices_.last_word(); ++w) {
                rank_[w] = static_cast<std::uint32_t>(before);
                std::uint64_t bits = vertices_.word(w);
                before += static_cast<std::uint64_t>(bit_count(bits));
                for (; bits != 0; bits &= bits - 1) {
                    const auto v = static_cast<std::int32_t>(64 * w + static_cast<std::size_t>(lowest_bit(bits)));
                    if (t_.owner[static_cast<std::size_t>(v)] == k)
                        out.seeds.push_back(static_cast<std::int32_t>(out.vertices.size()));
                    out.vertices.push_back(v);
                }
            }
        }
        out.corners.reserve(3 * triangles_.size());
        if (!triangles_.empty()) {
            for (std::size_t w = triangles_.first_word(); w <= triangles_.last_word(); ++w) {
                for (std::uint64_t bits = triangles_.word(w); bits != 0; bits &= bits - 1) {
                    const std::size_t t = 64 * w + static_cast<std::size_t>(lowest_bit(bits));
                    for (std::size_t j = 3 * t; j < 3 * t + 3; ++j)
                        out.corners.push_back(local_index(t_.mesh.corner(j)));
                }
            }
        }
        vertices_.clear();
        triangles_.clear();
        return out;
    }

    std::int32_t local_index(std::int32_t v) const {
        const std::size_t w = static_cast<std::size_t>(v) >> 6;
        const std::uint64_t below = (std::uint64_t{1} << (v & 63)) - 1;
        return static_cast<std::int32_t>(rank_[w] + static_cast<std::uint32_t>(bit_count(vertices_.word(w) & below)));
    }

    const tiling<view>& t_;
    const worker_pool& pool_;
    bit_set vertices_;
    bit_set triangles_;
    std::vector<std::uint32_t> rank_;  // tile vertices in the words before each word
    std::vector<std::int32_t> queue_;
};

template <class view>
tile_plan plan_in_place(const view& mesh, const real_array& normals, double dot_thresh,
                        double max_dist, std::int32_t wanted, worker_pool& pool) {
    check_corners(mesh, pool);
    tile_plan plan;
    plan.whole = true;
    const double r2 = max_dist * max_dist;
    if (mesh.n <= 0 || wanted <= 1 || !(r2 < infinity)) return plan;

    std::int32_t non_finite = 0;
    const box finite = finite_box(mesh, pool, non_finite);
    if (non_finite < mesh.n && box_diagonal2(finite) <= r2) return plan;

    std::int32_t leaves = 0;
    const std::vector<std::int32_t> owner = owners(mesh, finite, non_finite, wanted, pool, leaves);
    const std::int32_t tile_count = leaves + (non_finite > 0 ? 1 : 0);
    const seed_lists seeds = sort_seeds(owner, tile_count, pool);
    const incidence inc = make_incidence(mesh, pool);
    const tiling<view> t{mesh, normals, inc, owner, seeds, dot_thresh, r2};

    // Each worker claims whole tiles, one at a time, with scratch of its own.
    plan.tiles.resize(static_cast<std::size_t>(tile_count));
    std::atomic<std::int32_t> next_tile{0};
    pool.run(pool.size(), [&](std::size_t) {
        if (next_tile.load() >= tile_count) return;
        tile_builder<view> builder(t, pool);
        while (!pool.stopping()) {
            const std::int32_t k = next_tile.fetch_add(1);
            if (k >= tile_count) break;
            plan.tiles[static_cast<std::size_t>(k)] =
                k < leaves ? builder.finite_tile(k) : builder.non_finite_tile(k);
        }
    });

    for (const tile& one : plan.tiles) {
        if (one.vertices.size() == static_cast<std::size_t>(mesh.n)) {
            plan.tiles.clear();
            return plan;
        }
    }
    plan.whole = false;
    return plan;
}

}  // namespace

tile_plan plan_tiles(const mesh_arrays& mesh, double dot_thresh, double max_dist,
                     std::int32_t wanted, const plan_options& options) {
    const std::int32_t n = std::max<std::int32_t>(mesh.n, 0);
    const std::int32_t m = std::max<std::int32_t>(mesh.m, 0);
    const std::int64_t items = std::int64_t{n} + m;
    worker_pool pool(threads_for_items(options.threads, items), options.stop_requested);
    return std::visit(
        [&](auto positions, auto corners) {
            using view = mesh_view<std::remove_const_t<std::remove_pointer_t<decltype(positions)>>,
                                   std::remove_const_t<std::remove_pointer_t<decltype(corners)>>>;
            const view caller{positions, corners, mesh.triangles.base, n, m};
            return plan_in_place(caller, mesh.normals, dot_thresh, max_dist, wanted, pool);
        },
        mesh.vertices, mesh.triangles.values);
}

}  // namespace floodsum
