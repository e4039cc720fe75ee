// The functions of the module floodsum._floodsum, registered file by file:
// each python/<name>_bindings.cpp defines its functions and registers them on
// the module with register_<name>_bindings, declared here and called from
// floodsum_module.cpp. Every binding takes numpy arrays and Python values,
// checks them (python/arguments.hpp), makes its outputs with the GIL, runs
// the core without it through call_without_gil (python/glue.hpp), and raises
// what ended a call that did not finish (python/errors.hpp).
#pragma once

#include <pybind11/pybind11.h>

namespace floodsum::python {

// patch_areas, vertex_normals_and_areas, mean_edge_length.
void register_mesh_bindings(pybind11::module_& module);

// plan_tiles.
void register_tile_bindings(pybind11::module_& module);

// read_mesh, reads.
void register_file_bindings(pybind11::module_& module);

// The pieces floodsum.dask plans with: its argument checks, the grid of
// cells and its split, the halo and gate tests.
void register_halo_bindings(pybind11::module_& module);

}  // namespace floodsum::python
