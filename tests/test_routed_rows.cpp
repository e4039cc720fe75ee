// The rows sent between chunks and tiles: triangles to the tiles of their
// corners in a chunk, and a tile laid out from the rows it received, on
// small cases written out by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tile/routed_rows.hpp"

namespace floodsum {
namespace {

using ids = std::vector<std::int32_t>;

TEST(RoutedRowsTest, TrianglesGoOnceToEveryTileOfTheirCornersInTheChunk) {
    // Chunk vertices 10..13: 10 in tile 0, 11 in tiles 0 and 2, 12 in
    // none, 13 in tile 1 (pairs in no particular order).
    halo_pairs pairs;
    pairs.rows = {3, 1, 0, 1};
    pairs.tiles = {1, 2, 0, 0};
    const ids corners = {10, 11, 50,   // tiles 0 and 2
                         12, 99, 98,   // none
                         13, 11, 13,   // tiles 0, 1, 2, each once
                         5, 6, 7};     // outside the chunk
    const triangle_rows got = triangles_to_tiles(pairs, 4, 10, corners.data(), 4);
    EXPECT_EQ(got.tiles, (ids{0, 0, 1, 2, 2}));
    EXPECT_EQ(got.triangles, (ids{0, 2, 2, 0, 2}));

    pairs.rows = {4};
    pairs.tiles = {0};
    EXPECT_THROW(triangles_to_tiles(pairs, 4, 10, corners.data(), 4), std::invalid_argument);
    pairs.rows = {0};
    pairs.tiles = {-1};
    EXPECT_THROW(triangles_to_tiles(pairs, 4, 10, corners.data(), 4), std::invalid_argument);
}

TEST(RoutedRowsTest, ATileKeepsEachTriangleOnceInOrderWithTheOtherCornersAdded) {
    const ids received = {3, 7, 9};
    const ids triangle_ids = {5, 2, 5, 8};
    const ids corners = {3, 7, 20, 9, 3, 7, 3, 7, 20, 1, 9, 20};
    const tile_layout got = lay_out_tile(received.data(), 3, triangle_ids.data(), corners.data(), 4);
    EXPECT_EQ(got.vertex_ids, (ids{1, 3, 7, 9, 20}));
    EXPECT_EQ(got.received_at, (ids{1, 2, 3}));
    EXPECT_EQ(got.kept, (ids{1, 0, 3}));
    EXPECT_EQ(got.corners, (ids{3, 1, 2, 1, 2, 4, 0, 3, 4}));

    const ids repeated = {3, 3};
    EXPECT_THROW(lay_out_tile(repeated.data(), 2, triangle_ids.data(), corners.data(), 0), std::invalid_argument);
    const ids negative = {-1};
    EXPECT_THROW(lay_out_tile(received.data(), 3, negative.data(), corners.data(), 1), std::invalid_argument);
}

}  // namespace
}  // namespace floodsum
