// The bindings of the mesh readers that the command line uses.

#include "python/bindings.hpp"

#include <pybind11/numpy.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/mesh_file.hpp"
#include "python/arguments.hpp"
#include "python/glue.hpp"

namespace floodsum::python {

namespace {

// `values` as a numpy array of `shape` that owns them: the vector's memory
// becomes the array's, without a copy.
template <class T>
py::array_t<T> owning_array(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    if (values.empty()) return py::array_t<T>(shape);
    auto held = std::make_unique<std::vector<T>>(std::move(values));
    const py::capsule owner(held.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
    std::vector<T>* const kept = held.release();
    return py::array_t<T>(shape, kept->data(), owner);
}

// _floodsum.read_mesh(path, progress): (vertices (N, 3) float64, triangles
// (M, 3) int32, zero-based) of the PLY, OFF, OBJ or STL file at `path` (the
// bytes of os.fsencode), read without the GIL. The file's errors are
// FileNotFoundError, IsADirectoryError, PermissionError or OSError as open()
// raises them, else ValueError; each message begins with the path.
// `progress` is as patch_areas takes it, in percent of the file read.
py::tuple read_mesh(const py::bytes& path_arg, const py::object& progress_arg) {
    const argument_checks check{"read_mesh"};
    const std::string path = path_arg;
    floodsum::read_options options;
    options.stop_requested = python_stop_requested;
    options.progress = check.progress(progress_arg);

    floodsum::mesh_data mesh;
    call_without_gil(check.function, 0, [&] { mesh = floodsum::read_mesh_file(path, options); });
    const py::ssize_t n = mesh.vertex_count(), m = mesh.triangle_count();
    return py::make_tuple(owning_array(std::move(mesh.vertices), {n, 3}),
                          owning_array(std::move(mesh.triangles), {m, 3}));
}

// _floodsum.reads(name): whether read_mesh reads a file of that name.
bool reads(const std::string& name) {
    floodsum::mesh_format format;
    return floodsum::format_of_name(name, format);
}

}  // namespace

void register_file_bindings(py::module_& module) {
    module.def("read_mesh", &read_mesh);
    module.def("reads", &reads);
}

}  // namespace floodsum::python
