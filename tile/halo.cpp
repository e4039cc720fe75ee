#include "tile/halo.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <variant>

#include "mesh/point.hpp"
#include "patch/gates.hpp"
#include "tile/cells.hpp"

namespace floodsum {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Grid cells of the lookup per tile, and in all at the most.
constexpr double lookup_cells_per_tile = 64.0;
constexpr double max_lookup_cells = 1048576.0;

// The tiles of every cell of `g` whose boxes, grown by `pad` on every side,
// reach the cell or one of its neighbours: tiles[offsets[c] .. offsets[c + 1])
// of cell c, ascending.
struct tile_lookup {
    cell_grid g;
    std::vector<std::size_t> offsets;
    std::vector<std::int32_t> tiles;
};

// The cells [first, last] along each axis that a box grown by `pad` reaches,
// one more on each side. Coordinates round the same way for a position and
// for a box's corner (along is monotone in its coordinate), and a position
// the box test takes in lies within pad of the box on every axis.
void cell_range(const cell_grid& g, const box& b, double pad, std::int32_t first[3], std::int32_t last[3]) {
    for (int a = 0; a < 3; ++a) {
        first[a] = std::max(g.along(a, b.lo[a] - pad) - 1, 0);
        last[a] = std::min(g.along(a, b.hi[a] + pad) + 1, g.count[a] - 1);
    }
}

tile_lookup make_lookup(const std::vector<box>& boxes, double pad) {
    box reach;
    for (const box& b : boxes) reach.add(b);
    for (int a = 0; a < 3; ++a) {
        reach.lo[a] -= pad;
        reach.hi[a] += pad;
    }
    // No cell narrower than the pad: a grown box then spans a few cells
    // along each axis, not a multitude.
    double by_pad = 1.0;
    for (int a = 0; a < 3; ++a)
        by_pad *= std::max(1.0, std::ceil((reach.hi[a] * 0.5 - reach.lo[a] * 0.5) / (pad * 0.5)));
    const double budget = std::max(
        1.0, std::min({lookup_cells_per_tile * static_cast<double>(boxes.size()), max_lookup_cells, by_pad}));
    tile_lookup lookup;
    lookup.g = make_cell_grid(reach, budget);
    const cell_grid& g = lookup.g;
    lookup.offsets.assign(g.cells() + 1, 0);
    std::int32_t first[3], last[3], c[3];
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t t = 0; t < boxes.size(); ++t) {
            cell_range(g, boxes[t], pad, first, last);
            for (c[2] = first[2]; c[2] <= last[2]; ++c[2])
                for (c[1] = first[1]; c[1] <= last[1]; ++c[1])
                    for (c[0] = first[0]; c[0] <= last[0]; ++c[0]) {
                        const std::size_t cell = g.index(c);
                        if (pass == 0)
                            ++lookup.offsets[cell + 1];
                        else
                            lookup.tiles[lookup.offsets[cell]++] = static_cast<std::int32_t>(t);
                    }
        }
        if (pass == 0) {
            for (std::size_t k = 0; k < g.cells(); ++k) lookup.offsets[k + 1] += lookup.offsets[k];
            lookup.tiles.resize(lookup.offsets.back());
        } else {
            // The fill moved every start to the next cell's: shift them back.
            for (std::size_t k = g.cells(); k > 0; --k) lookup.offsets[k] = lookup.offsets[k - 1];
            lookup.offsets[0] = 0;
        }
    }
    return lookup;
}

template <class real_type>
halo_pairs pairs_of(const real_type* positions, std::size_t n, const std::vector<box>& boxes, double r2,
                    const tile_lookup& lookup) {
    halo_pairs out;
    out.rows.reserve(n + n / 8);
    out.tiles.reserve(n + n / 8);
    const auto take_if = [&](std::size_t v, std::size_t t, const point& p) {
        if (passes_distance_gate(box_distance2(boxes[t], p), r2)) {
            out.rows.push_back(static_cast<std::int32_t>(v));
            out.tiles.push_back(static_cast<std::int32_t>(t));
        }
    };
    for (std::size_t v = 0; v < n; ++v) {
        const point p = point_at(positions, static_cast<std::int32_t>(v));
        if (!is_finite_point(p)) {
            // NaN passes every box's test and infinity none: ask them all.
            for (std::size_t t = 0; t < boxes.size(); ++t) take_if(v, t, p);
            continue;
        }
        const std::size_t cell = lookup.g.cell_of(p);
        for (std::size_t i = lookup.offsets[cell]; i < lookup.offsets[cell + 1]; ++i)
            take_if(v, static_cast<std::size_t>(lookup.tiles[i]), p);
    }
    // Found by row; returned by tile.
    sort_by_tile(out.tiles, out.rows, boxes.size());
    return out;
}

}  // namespace

void sort_by_tile(std::vector<std::int32_t>& tiles, std::vector<std::int32_t>& others, std::size_t tile_count) {
    std::vector<std::size_t> start(tile_count + 1, 0);
    for (const std::int32_t t : tiles) ++start[static_cast<std::size_t>(t) + 1];
    for (std::size_t t = 0; t < tile_count; ++t) start[t + 1] += start[t];
    std::vector<std::int32_t> sorted_tiles(tiles.size()), sorted_others(others.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const std::size_t at = start[static_cast<std::size_t>(tiles[i])]++;
        sorted_tiles[at] = tiles[i];
        sorted_others[at] = others[i];
    }
    tiles.swap(sorted_tiles);
    others.swap(sorted_others);
}

halo_pairs halo_tiles(const real_array& positions, std::int32_t n, const std::vector<box>& boxes,
                      double max_dist) {
    const double r2 = max_dist * max_dist;
    if (!(r2 < infinity)) throw std::invalid_argument("halo_tiles: max_dist^2 must be finite");
    for (const box& b : boxes)
        for (int a = 0; a < 3; ++a)
            if (!(std::isfinite(b.lo[a]) && std::isfinite(b.hi[a]) && b.lo[a] <= b.hi[a]))
                throw std::invalid_argument("halo_tiles: every box must hold a finite position");
    // Within pad of a box on every axis lies every position its test takes
    // in: sqrt(r2) with room for the roundings of the differences and their
    // squares, and differences whose squares underflow to zero.
    const double pad = std::sqrt(r2) * (1.0 + 0x1p-20) + 1e-150;
    const tile_lookup lookup = make_lookup(boxes, pad);
    const std::size_t count = static_cast<std::size_t>(n);
    return std::visit([&](auto values) { return pairs_of(values, count, boxes, r2, lookup); }, positions);
}

std::vector<std::uint8_t> admitted_by_some_seed(const real_array& seed_positions,
                                                const real_array& seed_normals, std::int32_t seeds,
                                                const real_array& positions, const real_array& normals,
                                                std::int32_t n, double dot_thresh, double max_dist) {
    const double r2 = max_dist * max_dist;
    std::vector<std::uint8_t> admitted(static_cast<std::size_t>(n), 0);
    std::visit(
        [&](auto sp, auto sn, auto wp, auto wn) {
            for (std::int32_t w = 0; w < n; ++w) {
                const point pw = point_at(wp, w);
                const point nw = point_at(wn, w);
                for (std::int32_t s = 0; s < seeds; ++s) {
                    if (passes_distance_gate(squared_distance(point_at(sp, s), pw), r2) &&
                        passes_normal_gate(normal_dot(nw, point_at(sn, s)), dot_thresh)) {
                        admitted[static_cast<std::size_t>(w)] = 1;
                        break;
                    }
                }
            }
        },
        seed_positions, seed_normals, positions, normals);
    return admitted;
}

}  // namespace floodsum
