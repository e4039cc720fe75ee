// libFuzzer target for the mesh readers: any bytes, read as the format the
// first byte picks, must give an error of the readers' own or a mesh whose
// every corner names one of its vertices, and the same outcome to the bit
// whether they are read from memory or from a file through windows of 1 to
// 64 bytes (the first byte picks that too), so that every refill of the
// window falls somewhere in a row. Anything else (a crash, a read past the
// input, another exception, two outcomes that differ) traps, so the fuzzer
// reports it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "io/mesh_file.hpp"
#include "io/reader_support.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_readers: %s\n", what);
    __builtin_trap();
}

struct outcome {
    floodsum::mesh_data mesh;
    bool failed = false;
    int problem = 0;
    std::string message;
};

template <class read_type>
outcome read_with(read_type&& read) {
    outcome out;
    try {
        out.mesh = read();
    } catch (const floodsum::mesh_file_error& e) {
        out.failed = true;
        out.problem = static_cast<int>(e.problem());
        out.message = e.what();
    } catch (...) {
        fail("an exception that is no mesh_file_error");
    }
    return out;
}

void check_mesh(const floodsum::mesh_data& mesh) {
    if (mesh.vertices.size() % 3 != 0 || mesh.triangles.size() % 3 != 0) fail("arrays not of whole rows");
    const std::int32_t n = mesh.vertex_count();
    for (const std::int32_t c : mesh.triangles)
        if (c < 0 || c >= n) fail("a corner that names no vertex");
}

bool same(const outcome& a, const outcome& b) {
    if (a.failed != b.failed) return false;
    if (a.failed) return a.problem == b.problem && a.message == b.message;
    const std::size_t n = a.mesh.vertices.size();
    return n == b.mesh.vertices.size() &&
           (n == 0 || std::memcmp(a.mesh.vertices.data(), b.mesh.vertices.data(), n * sizeof(double)) == 0) &&
           a.mesh.triangles == b.mesh.triangles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto format = static_cast<floodsum::mesh_format>(data[0] % 4);
    const std::size_t block = 1 + data[0] / 4;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const outcome in_memory = read_with([&] { return floodsum::read_mesh(bytes, format); });
    if (!in_memory.failed) check_mesh(in_memory.mesh);

    std::FILE* file = std::tmpfile();
    if (file == nullptr) fail("no temporary file");
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) fail("cannot write the temporary file");
    std::rewind(file);
    const floodsum::read_options options;
    floodsum::read_progress progress(options, bytes.size(), 0.0, 100.0);
    const outcome from_file = read_with([&] {
        floodsum::byte_window window(file, bytes.size(), block);
        return floodsum::read_window(window, format, progress);
    });
    std::fclose(file);
    if (!same(in_memory, from_file)) fail("memory and file give different outcomes");
    return 0;
}
