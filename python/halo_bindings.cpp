// The compiled pieces of floodsum.dask's plan, in the private module
// floodsum._floodsum: the grid of cells and its split (tile/cells), and the
// halo and gate tests (tile/halo), on float64 arrays of rows (x, y, z).
// float32 arrays arrive converted to float64, which is exact. The caller,
// floodsum/dask.py, checks the mesh's arguments first; these check only the
// shapes they read.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mesh/box.hpp"
#include "python/arguments.hpp"
#include "python/bindings.hpp"
#include "python/glue.hpp"
#include "tile/cells.hpp"
#include "tile/halo.hpp"
#include "tile/routed_rows.hpp"
#include "tile/tiles.hpp"
#include "util/errors.hpp"
#include "util/worker_pool.hpp"

namespace floodsum::python {

namespace {

using rows_array = py::array_t<double, py::array::c_style | py::array::forcecast>;
using index_array = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

// The rows of `a`, which must have shape (k, 3); ValueError otherwise.
std::int32_t rows_of_three(const rows_array& a, const char* name) {
    if (a.ndim() != 2 || a.shape(1) != 3 || a.shape(0) > INT32_MAX)
        throw std::invalid_argument(std::string(name) + " must have shape (k, 3)");
    return static_cast<std::int32_t>(a.shape(0));
}

// A grid as Python holds it: (lo0, lo1, lo2, cell, per_cell, count0, count1, count2).
py::tuple grid_tuple(const floodsum::cell_grid& g) {
    return py::make_tuple(g.lo[0], g.lo[1], g.lo[2], g.cell, g.per_cell, g.count[0], g.count[1], g.count[2]);
}

floodsum::cell_grid grid_of(const py::tuple& t) {
    if (t.size() != 8) throw std::invalid_argument("a grid is a tuple of 8 numbers");
    floodsum::cell_grid g;
    for (int a = 0; a < 3; ++a) {
        g.lo[a] = t[a].cast<double>();
        g.count[a] = t[5 + a].cast<std::int32_t>();
        if (g.count[a] < 1) throw std::invalid_argument("a grid has at least one cell along each axis");
    }
    g.cell = t[3].cast<double>();
    g.per_cell = t[4].cast<double>();
    return g;
}

// tile_grid(lo, hi, non_finite, n, wanted, max_dist): None when the plan of
// n positions into about `wanted` tiles is whole (plan_is_whole), else the
// grid of its seeds over the finite positions' box [lo, hi].
py::object tile_grid(const std::vector<double>& lo, const std::vector<double>& hi, std::int32_t non_finite,
                     std::int32_t n, std::int32_t wanted, double max_dist) {
    if (lo.size() != 3 || hi.size() != 3) throw std::invalid_argument("lo and hi hold three coordinates");
    floodsum::position_extent extent;
    for (int a = 0; a < 3; ++a) {
        extent.finite.lo[a] = lo[static_cast<std::size_t>(a)];
        extent.finite.hi[a] = hi[static_cast<std::size_t>(a)];
    }
    extent.non_finite = non_finite;
    if (floodsum::plan_is_whole(extent, n, max_dist, wanted)) return py::none();
    return grid_tuple(floodsum::seed_grid(extent.finite, wanted));
}

// position_extent(positions): the (7,) extent of measure_positions: lo x,
// y, z and hi x, y, z of the finite positions (+inf, -inf when there are
// none), then the count of the others.
py::array_t<double> position_extent(const rows_array& positions) {
    const std::int32_t k = rows_of_three(positions, "positions");
    floodsum::position_extent extent;
    call_without_gil("position_extent", k, [&] {
        floodsum::worker_pool calling_thread(0);
        extent = floodsum::measure_positions(positions.data(), k, calling_thread);
    });
    py::array_t<double> out(7);
    double* o = out.mutable_data();
    for (int a = 0; a < 3; ++a) {
        o[a] = extent.finite.lo[a];
        o[3 + a] = extent.finite.hi[a];
    }
    o[6] = extent.non_finite;
    return out;
}

// cells_of(positions, grid): the (k,) int32 cell of every finite position,
// -1 for the others.
py::array_t<std::int32_t> cells_of(const rows_array& positions, const py::tuple& grid) {
    const std::int32_t k = rows_of_three(positions, "positions");
    const floodsum::cell_grid g = grid_of(grid);
    py::array_t<std::int32_t> cells(k);
    const double* p = positions.data();
    std::int32_t* out = cells.mutable_data();
    call_without_gil("cells_of", k, [&] {
        for (std::int32_t v = 0; v < k; ++v) {
            const floodsum::point q = floodsum::point_at(p, v);
            out[v] = floodsum::is_finite_point(q) ? static_cast<std::int32_t>(g.cell_of(q)) : -1;
        }
    });
    return cells;
}

// split_cells(grid, counts, wanted): (the int32 block of every cell, -1
// for none; the number of blocks).
py::tuple split_cells(const py::tuple& grid, const py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>& counts,
                      std::int32_t wanted) {
    const floodsum::cell_grid g = grid_of(grid);
    if (wanted < 1) throw std::invalid_argument("wanted must be at least 1");
    const std::vector<std::uint32_t> seeds(counts.data(), counts.data() + counts.size());
    std::int32_t leaves = 0;
    const std::vector<std::int32_t> leaf_of_cell = floodsum::split_cells(g, seeds, wanted, leaves);
    return py::make_tuple(int32_array(leaf_of_cell), leaves);
}

// block_boxes(positions, grid, block_of_cell, blocks): the (blocks, 6)
// boxes of block_boxes, lo x, y, z, then hi x, y, z.
py::array_t<double> block_boxes(const rows_array& positions, const py::tuple& grid, const index_array& block_of_cell,
                                std::int32_t blocks) {
    const std::int32_t k = rows_of_three(positions, "positions");
    const floodsum::cell_grid g = grid_of(grid);
    if (blocks < 0) throw std::invalid_argument("blocks must be at least 0");
    const std::vector<std::int32_t> cells(block_of_cell.data(), block_of_cell.data() + block_of_cell.size());
    std::vector<floodsum::box> boxes;
    call_without_gil("block_boxes", k,
                     [&] { boxes = floodsum::block_boxes(positions.data(), k, g, cells, blocks); });
    py::array_t<double> out({static_cast<py::ssize_t>(boxes.size()), py::ssize_t{6}});
    double* o = out.mutable_data();
    for (const floodsum::box& b : boxes) {
        for (int a = 0; a < 3; ++a) o[a] = b.lo[a];
        for (int a = 0; a < 3; ++a) o[3 + a] = b.hi[a];
        o += 6;
    }
    return out;
}

// halo_tiles(positions, boxes, max_dist): (rows, tiles), int32 pairs of
// halo_tiles; boxes is (T, 6): lo x, y, z, then hi x, y, z.
py::tuple halo_tiles(const rows_array& positions, const rows_array& boxes_arg, double max_dist) {
    const std::int32_t k = rows_of_three(positions, "positions");
    if (boxes_arg.ndim() != 2 || boxes_arg.shape(1) != 6) throw std::invalid_argument("boxes must have shape (T, 6)");
    std::vector<floodsum::box> boxes(static_cast<std::size_t>(boxes_arg.shape(0)));
    for (std::size_t t = 0; t < boxes.size(); ++t)
        for (int a = 0; a < 3; ++a) {
            boxes[t].lo[a] = boxes_arg.at(static_cast<py::ssize_t>(t), a);
            boxes[t].hi[a] = boxes_arg.at(static_cast<py::ssize_t>(t), 3 + a);
        }
    floodsum::halo_pairs pairs;
    call_without_gil("halo_tiles", k, [&] { pairs = floodsum::halo_tiles(positions.data(), k, boxes, max_dist); });
    return py::make_tuple(int32_array(pairs.rows), int32_array(pairs.tiles));
}

std::int32_t length_of(const index_array& a, const char* name) {
    if (a.ndim() != 1 || a.shape(0) > INT32_MAX) throw std::invalid_argument(std::string(name) + " must have shape (k,)");
    return static_cast<std::int32_t>(a.shape(0));
}

std::int32_t corner_rows(const index_array& a) {
    if (a.ndim() != 2 || a.shape(1) != 3 || a.shape(0) > INT32_MAX)
        throw std::invalid_argument("corners must have shape (t, 3)");
    return static_cast<std::int32_t>(a.shape(0));
}

// triangles_to_tiles(rows, tiles, n, first, corners): (tiles, triangles),
// the int32 rows of triangles_to_tiles for the chunk of n vertices from
// `first` whose halo pairs are (rows, tiles).
py::tuple triangles_to_tiles(const index_array& rows, const index_array& tiles, std::int32_t n, std::int64_t first,
                             const index_array& corners) {
    floodsum::halo_pairs pairs;
    const std::int32_t count = length_of(rows, "rows");
    if (length_of(tiles, "tiles") != count) throw std::invalid_argument("one tile per row");
    const std::int32_t m = corner_rows(corners);
    floodsum::triangle_rows out;
    call_without_gil("triangles_to_tiles", m, [&] {
        pairs.rows.assign(rows.data(), rows.data() + count);
        pairs.tiles.assign(tiles.data(), tiles.data() + count);
        out = floodsum::triangles_to_tiles(pairs, n, first, corners.data(), m);
    });
    return py::make_tuple(int32_array(out.tiles), int32_array(out.triangles));
}

// lay_out_tile(vertex_ids, triangle_ids, corners): (vertex_ids,
// received_at, corners of the kept triangles as (t, 3)), the int32 arrays
// of lay_out_tile.
py::tuple lay_out_tile(const index_array& vertex_ids, const index_array& triangle_ids, const index_array& corners) {
    const std::int32_t k = length_of(vertex_ids, "vertex_ids");
    const std::int32_t t = length_of(triangle_ids, "triangle_ids");
    if (corner_rows(corners) != t) throw std::invalid_argument("one row of corners per triangle");
    floodsum::tile_layout out;
    call_without_gil("lay_out_tile", k, [&] {
        out = floodsum::lay_out_tile(vertex_ids.data(), k, triangle_ids.data(), corners.data(), t);
    });
    return py::make_tuple(int32_array(out.vertex_ids), int32_array(out.received_at), int32_array(out.corners, 3));
}

// admitted_by_some_seed(seed_positions, seed_normals, positions, normals,
// dot_thresh, max_dist): the (k,) bool array of admitted_by_some_seed.
py::array_t<bool> admitted_by_some_seed(const rows_array& seed_positions, const rows_array& seed_normals,
                                        const rows_array& positions, const rows_array& normals,
                                        double dot_thresh, double max_dist) {
    const std::int32_t seeds = rows_of_three(seed_positions, "seed_positions");
    const std::int32_t k = rows_of_three(positions, "positions");
    if (rows_of_three(seed_normals, "seed_normals") != seeds || rows_of_three(normals, "normals") != k)
        throw std::invalid_argument("one normal per position");
    std::vector<std::uint8_t> admitted;
    call_without_gil("admitted_by_some_seed", k, [&] {
        admitted = floodsum::admitted_by_some_seed(seed_positions.data(), seed_normals.data(), seeds,
                                                   positions.data(), normals.data(), k, dot_thresh, max_dist);
    });
    py::array_t<bool> out(k);
    std::copy(admitted.begin(), admitted.end(), out.mutable_data());
    return out;
}

// check_mesh_arguments(function, vertices, triangles, normals, areas,
// dot_thresh, max_dist): the argument checks of patch_areas, made before any
// work is sent. Reads the arrays' shapes and dtypes only (stand-ins of zero
// strides will do) and returns (dot_thresh, max_dist) as floats.
py::tuple check_mesh_arguments(const std::string& function, const py::object& vertices, const py::object& triangles,
                               const py::object& normals, const py::object& areas, const py::object& dot_thresh,
                               const py::object& max_dist) {
    const mesh_arguments args =
        read_mesh_arguments(argument_checks{function}, vertices, triangles, normals, areas, dot_thresh, max_dist);
    return py::make_tuple(args.dot_thresh, args.max_dist);
}

// raise_bad_corner(n): raises the IndexError of a corner that names none of
// n vertices, as patch_areas does.
void raise_bad_corner(py::ssize_t n) {
    call_without_gil("raise_bad_corner", n, [] { throw floodsum::bad_corner_error(); });
}

}  // namespace

void register_halo_bindings(py::module_& module) {
    module.def("check_mesh_arguments", &check_mesh_arguments);
    module.def("raise_bad_corner", &raise_bad_corner);
    module.def("tile_grid", &tile_grid);
    module.def("position_extent", &position_extent);
    module.def("cells_of", &cells_of);
    module.def("split_cells", &split_cells);
    module.def("block_boxes", &block_boxes);
    module.def("halo_tiles", &halo_tiles);
    module.def("admitted_by_some_seed", &admitted_by_some_seed);
    module.def("triangles_to_tiles", &triangles_to_tiles);
    module.def("lay_out_tile", &lay_out_tile);
}

}  // namespace floodsum::python
