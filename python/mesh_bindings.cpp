// The bindings of the calls on a mesh: floodsum.patch_areas and the tile
// functions' calls on each tile, floodsum.vertex_normals_and_areas, and the
// mean edge length that the command line uses.

#include "python/bindings.hpp"

#include <pybind11/numpy.h>

#include <string>

#include "mesh/edge_lengths.hpp"
#include "mesh/vertex_normals_and_areas.hpp"
#include "patch/patch_areas.hpp"
#include "python/arguments.hpp"
#include "python/glue.hpp"
#include "util/worker_pool.hpp"

namespace floodsum::python {

namespace {

// _floodsum.patch_areas(function, vertices, triangles, normals, areas,
// dot_thresh, max_dist, threads, progress, seeds): the (N,) float64 sums,
// or with seeds (not None) the (s,) sums of those vertices in their order,
// no other patch flooded; errors name `function`, the public function
// called.
py::array_t<double> patch_areas(const std::string& function, const py::object& vertices_arg,
                                const py::object& triangles_arg, const py::object& normals_arg,
                                const py::object& areas_arg, const py::object& dot_thresh_arg,
                                const py::object& max_dist_arg, const py::object& threads_arg,
                                const py::object& progress_arg, const py::object& seeds_arg) {
    const argument_checks check{function};
    const mesh_arguments args = read_mesh_arguments(check, vertices_arg, triangles_arg, normals_arg,
                                                    areas_arg, dot_thresh_arg, max_dist_arg);
    std::vector<std::int32_t> seed_ids;
    floodsum::seed_set seeds;
    if (!seeds_arg.is_none()) {
        seed_ids = check.seeds(seeds_arg, args.n);
        seeds = floodsum::seed_set(seed_ids.data(), seed_ids.size());
    }
    const floodsum::run_options run{check.threads(threads_arg), python_stop_requested};
    const std::function<void(double)> progress = check.progress(progress_arg);

    const readable_mesh data = readable(args);
    py::array_t<double> result(seeds.listed ? static_cast<py::ssize_t>(seeds.count) : args.n);
    double* const out = result.mutable_data();
    call_without_gil(function, args.n, [&] {
        floodsum::worker_pool pool(floodsum::call_threads(data.mesh, run.threads), run.stop_requested);
        const floodsum::patch_input input = floodsum::prepare_patch_input(data.mesh, pool);
        floodsum::compute_patch_areas(input, data.areas, args.dot_thresh, args.max_dist, out, pool,
                                      progress, {}, seeds);
    });
    // A progress callable hears of the end too, so that a bar fed by it
    // reaches 100.
    if (PyCallable_Check(progress_arg.ptr())) progress_arg(100.0);
    return result;
}

// A call on vertices and triangles alone: the two checked, then the thread
// count, then the arrays the core reads (a copy where one is needed).
struct vertex_call {
    vertex_arguments args;
    unsigned threads = 1;
    readable_mesh data;
};

vertex_call read_vertex_call(const std::string& function, const py::object& vertices_arg,
                             const py::object& triangles_arg, const py::object& threads_arg) {
    const argument_checks check{function};
    vertex_call call;
    call.args = read_vertex_arguments(check, vertices_arg, triangles_arg);
    call.threads = check.threads(threads_arg);
    call.data = readable(call.args);
    return call;
}

// _floodsum.vertex_normals_and_areas(function, vertices, triangles, threads):
// (normals (N, 3), areas (N,)), both float64; errors name `function`.
py::tuple vertex_normals_and_areas(const std::string& function, const py::object& vertices_arg,
                                   const py::object& triangles_arg, const py::object& threads_arg) {
    const vertex_call call = read_vertex_call(function, vertices_arg, triangles_arg, threads_arg);
    // (N, 3) in C order: the 3 x N column-major block the core writes.
    py::array_t<double> normals({call.args.n, py::ssize_t{3}});
    py::array_t<double> areas(call.args.n);
    double* const normals_out = normals.mutable_data();
    double* const areas_out = areas.mutable_data();
    call_without_gil(function, call.args.n, [&] {
        floodsum::compute_vertex_normals_and_areas(call.data.mesh, normals_out, areas_out,
                                                   {call.threads, python_stop_requested});
    });
    return py::make_tuple(normals, areas);
}

// _floodsum.mean_edge_length(function, vertices, triangles, threads): (mean,
// finite edges, edges) of mean_edge_length; errors name `function`.
py::tuple mean_edge_length(const std::string& function, const py::object& vertices_arg,
                           const py::object& triangles_arg, const py::object& threads_arg) {
    const vertex_call call = read_vertex_call(function, vertices_arg, triangles_arg, threads_arg);
    floodsum::edge_length_mean mean;
    call_without_gil(function, call.args.n, [&] {
        mean = floodsum::mean_edge_length(call.data.mesh, {call.threads, python_stop_requested});
    });
    return py::make_tuple(mean.mean, mean.finite, mean.edges);
}

}  // namespace

void register_mesh_bindings(py::module_& module) {
    module.def("patch_areas", &patch_areas);
    module.def("vertex_normals_and_areas", &vertex_normals_and_areas);
    module.def("mean_edge_length", &mean_edge_length);
}

}  // namespace floodsum::python
