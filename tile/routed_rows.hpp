// The rows floodsum.dask sends between the chunks of a mesh and its tiles:
// which tiles each triangle of a chunk goes to, and how a tile is laid out
// from the rows it receives, in the whole mesh's vertex order. Both are
// linear in their rows (a sort of the triangles aside), so that routing
// costs little beside the transfers.
#pragma once

#include <cstdint>
#include <vector>

#include "tile/halo.hpp"

namespace floodsum {

// Rows (tile, triangle) sending triangles to tiles.
struct triangle_rows {
    std::vector<std::int32_t> tiles;
    std::vector<std::int32_t> triangles;  // the triangle's place among those given
};

// For each of m triangles (corners: 3 x m mesh vertex indices), one row
// for every distinct tile that takes in one of its corners among the
// chunk's n vertices first .. first + n - 1 (n >= 0, m >= 0), the tiles of
// chunk vertex v being those of the pairs with row v (the chunk's pairs of
// halo_tiles, in any order). Corners outside the chunk are skipped.
// Returns the rows ascending by tile, then by triangle.
// Throws std::invalid_argument when a pair names a row outside 0 .. n - 1
// or a negative tile, std::bad_alloc when memory runs out.
triangle_rows triangles_to_tiles(const halo_pairs& pairs, std::int32_t n, std::int64_t first,
                                 const std::int32_t* corners, std::int32_t m);

// How a tile is laid out from what it received.
struct tile_layout {
    // The mesh vertices of the tile, ascending: those received and the
    // other corners of its triangles.
    std::vector<std::int32_t> vertex_ids;
    // Where each received vertex is in vertex_ids (ascending, as they are).
    std::vector<std::int32_t> received_at;
    // The triangles to keep: the place among those received of the first
    // row of every distinct triangle, by ascending triangle index.
    std::vector<std::int32_t> kept;
    // The corners of the kept triangles (3 per triangle), as places in
    // vertex_ids.
    std::vector<std::int32_t> corners;
};

// The layout of a tile that received k vertices (vertex_ids: mesh indices,
// strictly ascending) and t rows of triangles (triangle_ids: mesh indices,
// >= 0, in any order and with repeats; corners: 3 x t mesh vertex indices,
// >= 0; rows of one triangle have the same corners).
// Throws std::invalid_argument when vertex_ids is not strictly ascending or
// an index is negative, std::bad_alloc when memory runs out.
tile_layout lay_out_tile(const std::int32_t* vertex_ids, std::int32_t k, const std::int32_t* triangle_ids,
                         const std::int32_t* corners, std::int32_t t);

}  // namespace floodsum
