// The binding of the tiler: the plan that floodsum.tiles and the functions
// built on it follow.

#include "python/bindings.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "python/arguments.hpp"
#include "python/glue.hpp"
#include "tile/tiles.hpp"

namespace floodsum::python {

namespace {

// _floodsum.plan_tiles(function, vertices, triangles, normals, areas,
// dot_thresh, max_dist, tiles, threads): (whole, [(vertex_ids, seeds,
// triangles), ...]) of int32 arrays, zero-based, as plan_tiles makes them;
// tiles None asks for tiles of at most about 10^6 vertices.
py::tuple plan_tiles(const std::string& function, const py::object& vertices_arg,
                     const py::object& triangles_arg, const py::object& normals_arg,
                     const py::object& areas_arg, const py::object& dot_thresh_arg,
                     const py::object& max_dist_arg, const py::object& tiles_arg,
                     const py::object& threads_arg) {
    const argument_checks check{function};
    const mesh_arguments args = read_mesh_arguments(check, vertices_arg, triangles_arg, normals_arg,
                                                    areas_arg, dot_thresh_arg, max_dist_arg);
    const long long per_million = std::max<long long>(1, (args.n + 999999) / 1000000);
    const auto wanted = static_cast<std::int32_t>(check.count(tiles_arg, "tiles", per_million, INT32_MAX));
    const floodsum::run_options run{check.threads(threads_arg), python_stop_requested};

    const readable_mesh data = readable(args);
    floodsum::tile_plan plan;
    call_without_gil(function, args.n, [&] {
        plan = floodsum::plan_tiles(data.mesh, args.dot_thresh, args.max_dist, wanted, run);
    });

    // Each tile's vectors are freed once copied, so the plan is never held twice.
    py::list tiles;
    for (floodsum::tile& planned : plan.tiles) {
        const floodsum::tile t = std::move(planned);
        tiles.append(py::make_tuple(int32_array(t.vertex_ids, 0), int32_array(t.seeds, 0),
                                    int32_array(t.triangles, 3)));
    }
    return py::make_tuple(plan.whole, tiles);
}

}  // namespace

void register_tile_bindings(py::module_& module) {
    module.def("plan_tiles", &plan_tiles);
}

}  // namespace floodsum::python
