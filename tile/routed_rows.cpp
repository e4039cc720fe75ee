#include "tile/routed_rows.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace floodsum {

namespace {

// The place of each of a tile's received vertices, looked up by mesh index:
// open addressing in a table of at least twice as many slots, so that a
// lookup costs one or two reads of a table that stays in cache.
class vertex_places {
  public:
    vertex_places(const std::int32_t* ids, std::int32_t k) {
        std::size_t slots = 16;
        shift_ = 60;
        while (slots < 2 * static_cast<std::size_t>(k)) {
            slots *= 2;
            --shift_;
        }
        mask_ = slots - 1;
        keys_.assign(slots, -1);
        places_.resize(slots);
        for (std::int32_t i = 0; i < k; ++i) {
            std::size_t s = slot_of(ids[i]);
            while (keys_[s] != -1) s = (s + 1) & mask_;
            keys_[s] = ids[i];
            places_[s] = i;
        }
    }
    // The place of mesh vertex id among those received, or -1.
    std::int32_t find(std::int32_t id) const {
        for (std::size_t s = slot_of(id);; s = (s + 1) & mask_) {
            if (keys_[s] == id) return places_[s];
            if (keys_[s] == -1) return -1;
        }
    }

  private:
    std::size_t slot_of(std::int32_t id) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15u) >> shift_);
    }
    int shift_ = 60;
    std::size_t mask_ = 0;
    std::vector<std::int32_t> keys_;
    std::vector<std::int32_t> places_;
};

}  // namespace

triangle_rows triangles_to_tiles(const halo_pairs& pairs, std::int32_t n, std::int64_t first,
                                 const std::int32_t* corners, std::int32_t m) {
    // The tiles of chunk vertex v: tiles_of[start[v] .. start[v + 1]), by a
    // counting sort of the pairs by row.
    const std::size_t count = static_cast<std::size_t>(n);
    std::vector<std::size_t> start(count + 1, 0);
    if (pairs.tiles.size() != pairs.rows.size())
        throw std::invalid_argument("triangles_to_tiles: one tile per row of the pairs");
    for (std::size_t p = 0; p < pairs.rows.size(); ++p) {
        const std::int32_t v = pairs.rows[p];
        if (v < 0 || v >= n || pairs.tiles[p] < 0)
            throw std::invalid_argument("triangles_to_tiles: a pair names a row outside the chunk or a negative tile");
        ++start[static_cast<std::size_t>(v) + 1];
    }
    for (std::size_t v = 0; v < count; ++v) start[v + 1] += start[v];
    std::vector<std::int32_t> tiles_of(pairs.rows.size());
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (std::size_t p = 0; p < pairs.rows.size(); ++p)
            tiles_of[fill[static_cast<std::size_t>(pairs.rows[p])]++] = pairs.tiles[p];
    }

    // Rows found by triangle, then sorted stably by tile.
    triangle_rows out;
    out.tiles.reserve(static_cast<std::size_t>(m) + static_cast<std::size_t>(m) / 8);
    out.triangles.reserve(out.tiles.capacity());
    std::vector<std::int32_t> near;
    std::int32_t last_tile = -1;
    for (std::int32_t i = 0; i < m; ++i) {
        near.clear();
        for (int c = 0; c < 3; ++c) {
            const std::int64_t v = static_cast<std::int64_t>(corners[3 * static_cast<std::size_t>(i) + c]) - first;
            if (v < 0 || v >= n) continue;
            const std::size_t u = static_cast<std::size_t>(v);
            near.insert(near.end(), tiles_of.begin() + static_cast<std::ptrdiff_t>(start[u]),
                        tiles_of.begin() + static_cast<std::ptrdiff_t>(start[u + 1]));
        }
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        for (const std::int32_t tile : near) {
            out.tiles.push_back(tile);
            out.triangles.push_back(i);
            last_tile = std::max(last_tile, tile);
        }
    }
    sort_by_tile(out.tiles, out.triangles, static_cast<std::size_t>(last_tile) + 1);
    return out;
}

tile_layout lay_out_tile(const std::int32_t* vertex_ids, std::int32_t k, const std::int32_t* triangle_ids,
                         const std::int32_t* corners, std::int32_t t) {
    for (std::int32_t i = 0; i < k; ++i)
        if (vertex_ids[i] < 0 || (i > 0 && vertex_ids[i] <= vertex_ids[i - 1]))
            throw std::invalid_argument("lay_out_tile: vertex_ids must be ascending and distinct");
    tile_layout out;

    // The distinct triangles by ascending index: (index, row) sorted, the
    // first row of each index kept.
    std::vector<std::uint64_t> order(static_cast<std::size_t>(t));
    for (std::int32_t r = 0; r < t; ++r) {
        if (triangle_ids[r] < 0) throw std::invalid_argument("lay_out_tile: a triangle index is negative");
        order[static_cast<std::size_t>(r)] =
            (static_cast<std::uint64_t>(triangle_ids[r]) << 32) | static_cast<std::uint32_t>(r);
    }
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i)
        if (i == 0 || (order[i] >> 32) != (order[i - 1] >> 32))
            out.kept.push_back(static_cast<std::int32_t>(order[i] & 0xffffffffu));
    std::vector<std::uint64_t>().swap(order);

    // Each kept corner as a received place (>= 0) or, for a corner beyond
    // what was received, -1 - its mesh index, then the other corners found.
    const vertex_places places(vertex_ids, k);
    out.corners.resize(3 * out.kept.size());
    std::vector<std::int32_t> others;
    for (std::size_t i = 0; i < out.kept.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const std::int32_t id = corners[3 * static_cast<std::size_t>(out.kept[i]) + c];
            if (id < 0) throw std::invalid_argument("lay_out_tile: a corner is negative");
            const std::int32_t place = places.find(id);
            out.corners[3 * i + c] = place >= 0 ? place : -1 - id;
            if (place < 0) others.push_back(id);
        }
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());

    // vertex_ids: the received vertices and the others merged, with the
    // place of each in the merge.
    const std::size_t received = static_cast<std::size_t>(k);
    out.vertex_ids.resize(received + others.size());
    out.received_at.resize(received);
    std::vector<std::int32_t> other_at(others.size());
    for (std::size_t r = 0, o = 0, w = 0; w < out.vertex_ids.size(); ++w) {
        if (o == others.size() || (r < received && vertex_ids[r] < others[o])) {
            out.received_at[r] = static_cast<std::int32_t>(w);
            out.vertex_ids[w] = vertex_ids[r++];
        } else {
            other_at[o] = static_cast<std::int32_t>(w);
            out.vertex_ids[w] = others[o++];
        }
    }
    for (std::int32_t& corner : out.corners) {
        if (corner >= 0) {
            corner = out.received_at[static_cast<std::size_t>(corner)];
        } else {
            const std::int32_t id = -1 - corner;
            corner = other_at[static_cast<std::size_t>(std::lower_bound(others.begin(), others.end(), id) -
                                                       others.begin())];
        }
    }
    return out;
}

}  // namespace floodsum
