// Triangle meshes read from the files scans come in: PLY, OFF, OBJ and STL.
// The readers are strict: every count is checked against the file's header,
// and a file cut short, one with bytes or rows beyond what its header
// declares, a short row, a bad number or a face naming a vertex the file
// does not hold is refused with one line saying what is wrong and at which
// line (text) or byte (binary data). Nothing here knows a host; the hosts
// call read_mesh_file on their calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace floodsum {

// A mesh as a file holds it: its vertices in the file's order and its faces
// split into triangles, in the file's order of faces.
struct mesh_data {
    std::vector<double> vertices;         // x, y, z of each vertex: 3 values a vertex
    std::vector<std::int32_t> triangles;  // three zero-based vertex indices a triangle

    std::int32_t vertex_count() const { return static_cast<std::int32_t>(vertices.size() / 3); }
    std::int32_t triangle_count() const { return static_cast<std::int32_t>(triangles.size() / 3); }
};

enum class mesh_format { ply, off, obj, stl };

// The extensions of the formats read here, as the hosts list them.
inline constexpr char read_extensions[] = ".ply, .off, .obj or .stl";

// Sets `format` to the format that `name`'s extension names (".ply", ".off",
// ".obj" or ".stl", in any case) and returns true; false for any other name.
bool format_of_name(std::string_view name, mesh_format& format);

// What was wrong with a file, for the hosts to tell apart.
enum class file_problem {
    not_found,       // no file at the path
    is_folder,       // the path names a folder
    cannot_read,     // opening or reading it failed (error_number() says why)
    unknown_format,  // its name has none of the extensions read here
    truncated,       // it ends before what its header or its last row declares
    malformed,       // anything else it gets wrong
    too_large,       // more than 2^31 - 1 vertices or triangles
};

// Thrown by the readers: the problem, and one line saying what is wrong,
// beginning with the path when the file was read from one.
class mesh_file_error : public std::runtime_error {
public:
    mesh_file_error(file_problem problem, const std::string& message, int error_number = 0)
        : std::runtime_error(message), problem_(problem), error_number_(error_number) {}
    file_problem problem() const { return problem_; }
    // The errno of a cannot_read problem, else 0.
    int error_number() const { return error_number_; }

private:
    file_problem problem_;
    int error_number_;
};

struct read_options {
    // Polled on the calling thread after about every MiB read; once it
    // returns true, the read ends with stopped_error (util/errors.hpp).
    // Empty: never.
    std::function<bool()> stop_requested;
    // Called at the same times with the share of the work done, in percent
    // (0 to 100, rising). Empty: nothing is reported.
    std::function<void(double)> progress;
};

// The mesh that `bytes` hold as a file of `format`. What each format gives:
//   PLY  ascii, binary_little_endian or binary_big_endian 1.0. The element
//        "vertex" gives the vertices (its properties x, y and z, of any
//        type; a float property is read as the float its text names), the
//        element "face" the faces (its list property "vertex_indices" or
//        "vertex_index", of any integer count and index types). Other
//        properties and elements are read past. In ascii files each element
//        is one row, a line of its own.
//   OFF  [ST][C][N][n]OFF with its optional dimension line (which must say
//        3): one vertex a line, x y z then the values the keyword adds
//        (normal, colour of 3 or 4 values, texture), then one face a line,
//        its corner count, its corners and up to 4 colour values. '#'
//        starts a comment.
//   OBJ  "v x y z" (a 4th value, w, or colours after it are read past) and
//        "f" with corners of the forms v, v/vt, v//vn and v/vt/vn, numbered
//        from 1, or from -1 backwards from the last vertex read so far; the
//        statements of normals, textures, lines, points, groups, objects,
//        smoothing and materials are read past. Free-form geometry and any
//        other statement are refused.
//   STL  binary (when the file's size is what its triangle count says) or
//        ascii. Corners at identical positions (+0 and -0 alike) are one
//        vertex, numbered in the order first met, so that the triangles
//        share their edges.
// Faces of more than three corners are split into fans: corner 0 with each
// following pair. Faces of fewer corners give no triangle; their corners are
// still checked. An empty file is refused in every format; a UTF-8 byte
// order mark before a text file is read past.
// Throws mesh_file_error (its message without a path), stopped_error when the
// stop check asks for it, std::bad_alloc when memory runs out.
mesh_data read_mesh(std::string_view bytes, mesh_format format, const read_options& options = {});

// The mesh in the file at `path` (UTF-8), read as read_mesh reads it, in the
// format its name's extension names. The file is read a few MiB at a time
// as it is parsed, never held whole. Throws mesh_file_error, its message
// beginning with "<path>: ", when there is no file at the path, when it is
// a folder or no regular file (a device, a pipe), when it cannot be opened
// or read, when its name names no format read here, and as read_mesh does;
// stopped_error and std::bad_alloc as read_mesh does.
mesh_data read_mesh_file(const std::string& path, const read_options& options = {});

}  // namespace floodsum
