#include "tile/tiles.hpp"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "mesh/workers.hpp"

namespace floodsum {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Grid cells per wanted tile: enough for the halving splits to balance the
// tiles' seed counts to within a few per cent.
constexpr double cells_per_tile = 1024.0;
constexpr double min_cells = 4096.0;
constexpr double max_cells = 4194304.0;  // 2^22: at most 48 MB of cell tables

const double* position_of(const tile_input& input, std::int32_t v) {
    return input.positions + 3 * static_cast<std::size_t>(v);
}

bool is_finite_point(const double* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

struct box {
    double lo[3] = {infinity, infinity, infinity};
    double hi[3] = {-infinity, -infinity, -infinity};

    void add(const double* p) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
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
double box_distance2(const box& b, const double* w) {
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
    std::size_t cell_of(const double* p) const {
        const std::int32_t c[3] = {along(0, p[0]), along(1, p[1]), along(2, p[2])};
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

// A block of grid cells, [lo, hi) along each axis.
struct cell_block {
    std::int32_t lo[3];
    std::int32_t hi[3];
};

// Gives every occupied cell of `block` a leaf number, splitting the block in
// two along its longest occupied side, at the cut nearest to dividing the
// seeds in the ratio of the parts each side gets, until `parts` is 1 or
// the block is a single occupied cell. Every leaf holds at least one seed.
void split_cells(const grid& g, const std::vector<std::uint32_t>& counts, cell_block block,
                 std::int32_t parts, std::vector<std::int32_t>& leaf_of_cell,
                 std::int32_t& leaves) {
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
                const std::uint32_t k = counts[g.index(c)];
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

// For every vertex, the triangles that name it, ascending (twice or three
// times for a triangle that names it at several corners).
struct incidence {
    std::vector<std::uint64_t> offsets;  // n + 1
    std::vector<std::int32_t> triangles;
};

incidence make_incidence(const tile_input& input) {
    incidence inc;
    inc.offsets.assign(static_cast<std::size_t>(input.n) + 1, 0);
    const std::size_t corner_count = 3 * static_cast<std::size_t>(input.m);
    for (std::size_t k = 0; k < corner_count; ++k)
        ++inc.offsets[static_cast<std::size_t>(input.corners[k]) + 1];
    for (std::size_t v = 0; v < static_cast<std::size_t>(input.n); ++v)
        inc.offsets[v + 1] += inc.offsets[v];
    inc.triangles.resize(corner_count);
    std::vector<std::uint64_t> next(inc.offsets.begin(), inc.offsets.end() - 1);
    for (std::size_t k = 0; k < corner_count; ++k)
        inc.triangles[next[static_cast<std::size_t>(input.corners[k])]++] =
            static_cast<std::int32_t>(k / 3);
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

int bit_count(std::uint64_t word) { return static_cast<int>(std::bitset<64>(word).count()); }

// What every tile is built from.
struct tiling {
    const tile_input& input;
    const incidence& inc;
    std::vector<std::int32_t> owner;          // tile of every vertex's seed
    std::vector<std::uint64_t> seed_offsets;  // seeds of tile k: seed_list[seed_offsets[k] ..)
    std::vector<std::int32_t> seed_list;      // ascending within each tile
    std::vector<box> boxes;                   // of the finite tiles' seeds
    std::int32_t finite_tiles = 0;            // the tile after them holds the non-finite seeds
    double dot_thresh = 0.0;
    double r2 = 0.0;
};

// One worker's scratch: the tile's vertices and triangles as bits, and the
// queue of vertices whose triangles it must carry.
class tile_builder {
public:
    explicit tile_builder(const tiling& t)
        : t_(t),
          vertices_(static_cast<std::size_t>(t.input.n)),
          triangles_(static_cast<std::size_t>(t.input.m)),
          rank_((static_cast<std::size_t>(t.input.n) + 63) / 64, 0) {}

    // A tile of finite seeds: the seeds, then every vertex that a vertex
    // already held shares a triangle with and that can pass the distance
    // gate for some point of the seeds' box.
    tile finite_tile(std::int32_t k) {
        queue_.clear();
        add_seeds(k);
        const box& b = t_.boxes[static_cast<std::size_t>(k)];
        const double r2 = t_.r2;
        carry_triangles([&](std::int32_t u) {
            return !(box_distance2(b, position_of(t_.input, u)) > r2);
        });
        return collect(k);
    }

    // The tile of the seeds with a non-finite coordinate: the patch of each,
    // flooded with both gates as the whole call floods it. The patch does
    // not depend on the order in which neighbours are met, so the triangle
    // lists serve as rings.
    tile non_finite_tile(std::int32_t k) {
        queue_.clear();
        add_seeds(k);
        const std::size_t seed_count = queue_.size();
        std::vector<std::int32_t> seen(static_cast<std::size_t>(t_.input.n), -1);
        std::vector<std::int32_t> patch;
        for (std::size_t j = 0; j < seed_count; ++j) {
            const std::int32_t s = queue_[j];
            const double* ps = position_of(t_.input, s);
            const double* ns = t_.input.normals + 3 * static_cast<std::size_t>(s);
            patch.assign(1, s);
            seen[static_cast<std::size_t>(s)] = static_cast<std::int32_t>(j);
            for (std::size_t head = 0; head < patch.size(); ++head) {
                for_each_neighbour(patch[head], [&](std::int32_t w) {
                    if (seen[static_cast<std::size_t>(w)] == static_cast<std::int32_t>(j)) return;
                    seen[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(j);
                    const double* pw = position_of(t_.input, w);
                    const double* nw = t_.input.normals + 3 * static_cast<std::size_t>(w);
                    const double dx = ps[0] - pw[0];
                    const double dy = ps[1] - pw[1];
                    const double dz = ps[2] - pw[2];
                    const double d2 = (dx * dx + dy * dy) + dz * dz;
                    const double dot = (nw[1] * ns[1] + nw[0] * ns[0]) + nw[2] * ns[2];
                    if (!(d2 > t_.r2) && dot > t_.dot_thresh) {
                        patch.push_back(w);
                        if (vertices_.insert(w)) queue_.push_back(w);
                    }
                });
            }
        }
        carry_triangles([](std::int32_t) { return false; });
        return collect(k);
    }

private:
    void add_seeds(std::int32_t k) {
        const std::uint64_t begin = t_.seed_offsets[static_cast<std::size_t>(k)];
        const std::uint64_t end = t_.seed_offsets[static_cast<std::size_t>(k) + 1];
        for (std::uint64_t i = begin; i < end; ++i) {
            const std::int32_t s = t_.seed_list[i];
            vertices_.insert(s);
            queue_.push_back(s);
        }
    }

    template <class visit>
    void for_each_neighbour(std::int32_t v, visit&& f) const {
        const incidence& inc = t_.inc;
        for (std::uint64_t i = inc.offsets[static_cast<std::size_t>(v)];
             i < inc.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
            const std::int32_t* c = t_.input.corners + 3 * static_cast<std::size_t>(inc.triangles[i]);
            for (int j = 0; j < 3; ++j)
                if (c[j] != v) f(c[j]);
        }
    }

    // Takes in every triangle of every queued vertex and those triangles'
    // corners; a corner met for the first time is queued too when `admit`
    // says the flood may take it in.
    template <class predicate>
    void carry_triangles(predicate&& admit) {
        const incidence& inc = t_.inc;
        for (std::size_t head = 0; head < queue_.size(); ++head) {
            const std::int32_t v = queue_[head];
            for (std::uint64_t i = inc.offsets[static_cast<std::size_t>(v)];
                 i < inc.offsets[static_cast<std::size_t>(v) + 1]; ++i) {
                const std::int32_t t = inc.triangles[i];
                if (!triangles_.insert(t)) continue;
                const std::int32_t* c = t_.input.corners + 3 * static_cast<std::size_t>(t);
                for (int j = 0; j < 3; ++j)
                    if (vertices_.insert(c[j]) && admit(c[j])) queue_.push_back(c[j]);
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
                    const std::int32_t* c = t_.input.corners + 3 * t;
                    for (int j = 0; j < 3; ++j) out.corners.push_back(local_index(c[j]));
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

    static int lowest_bit(std::uint64_t bits) { return bit_count((bits & (~bits + 1)) - 1); }

    const tiling& t_;
    bit_set vertices_;
    bit_set triangles_;
    std::vector<std::uint32_t> rank_;  // tile vertices in the words before each word
    std::vector<std::int32_t> queue_;
};

}  // namespace

std::vector<std::int32_t> corners_from_columns(const double* triangle_data, std::int32_t n,
                                               std::int32_t m) {
    n = std::max<std::int32_t>(n, 0);
    m = std::max<std::int32_t>(m, 0);
    std::vector<std::int32_t> corners(3 * static_cast<std::size_t>(m));
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const double zero_based = triangle_data[k] - 1.0;
        // Truncation toward zero names a vertex exactly when -1 < value - 1 < n.
        if (!(zero_based > -1.0 && zero_based < static_cast<double>(n)))
            throw std::out_of_range("invalid vector<T> subscript");
        corners[k] = static_cast<std::int32_t>(zero_based);
    }
    return corners;
}

tile_plan plan_tiles(const tile_input& input, double dot_thresh, double max_dist,
                     std::int32_t wanted, unsigned threads) {
    tile_plan plan;
    plan.whole = true;
    const double r2 = max_dist * max_dist;
    if (input.n <= 0 || wanted <= 1 || !(r2 < infinity)) return plan;

    box finite;
    std::int32_t non_finite = 0;
    for (std::int32_t v = 0; v < input.n; ++v) {
        const double* p = position_of(input, v);
        if (is_finite_point(p))
            finite.add(p);
        else
            ++non_finite;
    }
    if (non_finite < input.n && box_diagonal2(finite) <= r2) return plan;

    // Owners: finite seeds by grid cell, split into leaves; the rest to the
    // tile after the leaves.
    std::vector<std::int32_t> owner(static_cast<std::size_t>(input.n));
    std::int32_t leaves = 0;
    if (non_finite < input.n) {
        const grid g = make_grid(
            finite, std::clamp(cells_per_tile * wanted, min_cells, max_cells));
        std::vector<std::uint32_t> counts(g.cells(), 0);
        for (std::int32_t v = 0; v < input.n; ++v) {
            const double* p = position_of(input, v);
            if (is_finite_point(p)) ++counts[g.cell_of(p)];
        }
        std::vector<std::int32_t> leaf_of_cell(g.cells(), -1);
        split_cells(g, counts, cell_block{{0, 0, 0}, {g.count[0], g.count[1], g.count[2]}},
                    wanted, leaf_of_cell, leaves);
        for (std::int32_t v = 0; v < input.n; ++v) {
            const double* p = position_of(input, v);
            owner[static_cast<std::size_t>(v)] =
                is_finite_point(p) ? leaf_of_cell[g.cell_of(p)] : leaves;
        }
    } else {
        std::fill(owner.begin(), owner.end(), 0);
    }
    const std::int32_t tile_count = leaves + (non_finite > 0 ? 1 : 0);

    const incidence inc = make_incidence(input);
    tiling t{input, inc, std::move(owner), {}, {}, {}, leaves, dot_thresh, r2};
    t.seed_offsets.assign(static_cast<std::size_t>(tile_count) + 1, 0);
    for (const std::int32_t k : t.owner) ++t.seed_offsets[static_cast<std::size_t>(k) + 1];
    for (std::size_t k = 0; k < static_cast<std::size_t>(tile_count); ++k)
        t.seed_offsets[k + 1] += t.seed_offsets[k];
    t.seed_list.resize(static_cast<std::size_t>(input.n));
    t.boxes.resize(static_cast<std::size_t>(leaves));
    {
        std::vector<std::uint64_t> next(t.seed_offsets.begin(), t.seed_offsets.end() - 1);
        for (std::int32_t v = 0; v < input.n; ++v) {
            const auto k = static_cast<std::size_t>(t.owner[static_cast<std::size_t>(v)]);
            t.seed_list[next[k]++] = v;
            if (k < t.boxes.size()) t.boxes[k].add(position_of(input, v));
        }
    }

    plan.tiles.resize(static_cast<std::size_t>(tile_count));
    std::atomic<std::int32_t> next_tile{0};
    std::atomic<bool> failed{false};
    const unsigned workers = worker_count(threads, static_cast<std::uint64_t>(tile_count));
    run_workers(workers, [&](unsigned) {
        tile_builder builder(t);
        while (!failed.load(std::memory_order_relaxed)) {
            const std::int32_t k = next_tile.fetch_add(1);
            if (k >= tile_count) break;
            plan.tiles[static_cast<std::size_t>(k)] =
                k < leaves ? builder.finite_tile(k) : builder.non_finite_tile(k);
        }
    }, failed);

    for (const tile& one : plan.tiles) {
        if (one.vertices.size() == static_cast<std::size_t>(input.n)) {
            plan.tiles.clear();
            return plan;
        }
    }
    plan.whole = false;
    return plan;
}

}  // namespace floodsum
