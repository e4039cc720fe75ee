// The private module floodsum._floodsum, the compiled half of the package
// floodsum, on the same core as the MEX host and with the same bits:
// floodsum/__init__.py holds the public functions, with their signatures and
// help, and passes every argument on positionally.

#include "python/bindings.hpp"

PYBIND11_MODULE(_floodsum, module) {
    module.doc() = "The compiled core of floodsum; use the functions of the package floodsum.";
    module.attr("__version__") = FLOODSUM_VERSION;
    floodsum::python::register_mesh_bindings(module);
    floodsum::python::register_tile_bindings(module);
    floodsum::python::register_file_bindings(module);
    floodsum::python::register_halo_bindings(module);
}
