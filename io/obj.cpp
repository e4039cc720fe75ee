// OBJ: one statement a line; the vertices and faces, the rest read past.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/reader_support.hpp"

namespace floodsum {

namespace {

// Statements that describe no vertex or face, read past: normals, texture
// and parameter-space vertices, lines and points, grouping, display and
// render attributes.
constexpr const char* read_past[] = {"vn", "vt", "vp", "l", "p", "o", "g", "s", "mg", "usemtl",
                                     "mtllib", "maplib", "usemap", "lod", "shadow_obj", "trace_obj",
                                     "bevel", "c_interp", "d_interp", "ctech", "stech", "call", "csh"};
// Free-form geometry: curves and surfaces that are no triangles. A file
// that has them has more surface than its faces, so it is refused.
constexpr const char* free_form[] = {"cstype", "deg", "bmat", "step", "curv", "curv2", "surf",
                                     "parm", "trim", "hole", "scrv", "sp", "end", "con"};

bool is_one_of(std::string_view word, const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (word == names[i]) return true;
    return false;
}

// One corner of an "f" statement: v, v/vt, v//vn or v/vt/vn. Sets `vertex`
// to v; false when the word has none of these forms.
bool read_corner(std::string_view word, std::int64_t& vertex) {
    std::string_view parts[3];
    std::size_t count = 0;
    while (true) {
        const std::size_t slash = word.find('/');
        if (count == 3) return false;
        parts[count++] = word.substr(0, slash);
        if (slash == std::string_view::npos) break;
        word.remove_prefix(slash + 1);
    }
    std::int64_t ignored = 0;
    if (!parse_integer(parts[0], vertex)) return false;
    if (count == 2 && !parse_integer(parts[1], ignored)) return false;
    if (count == 3 && ((!parts[1].empty() && !parse_integer(parts[1], ignored)) ||
                       !parse_integer(parts[2], ignored)))
        return false;
    return true;
}

}  // namespace

mesh_data read_obj(byte_window& bytes, read_progress& progress) {
    // The arrays grow as the statements come; the mesh is then cut to size.
    mesh_builder mesh;

    text_lines lines(bytes, after_byte_order_mark(bytes), 1, true, progress);
    std::vector<std::int32_t> corners;
    // Corners may name vertices that later lines give: the farthest such
    // corner is checked at the end, against all of them.
    std::int64_t farthest = -1;
    std::uint64_t farthest_line = 0;
    std::string_view word;
    while (lines.next_nonblank_line()) {
        lines.next_word(word);
        if (word == "v") {
            double xyz[3] = {0.0, 0.0, 0.0};
            const std::uint64_t values = read_numbers(lines, xyz);
            // x y z, then w, a colour r g b, or both.
            if (values != 3 && values != 4 && values != 6 && values != 7)
                lines.fail(file_problem::malformed, "a vertex of " + count_of(values, "value", "values") +
                                                        " (x y z, then w or a colour r g b, are read)");
            mesh.add_vertex(xyz[0], xyz[1], xyz[2]);
        } else if (word == "f") {
            const auto so_far = static_cast<std::int64_t>(mesh.vertex_count());
            corners.clear();
            while (lines.next_word(word)) {
                std::int64_t number = 0;
                if (!read_corner(word, number))
                    lines.fail(file_problem::malformed, "bad face corner " + quoted(word));
                if (number == 0) lines.fail(file_problem::malformed, "a face corner 0 (vertices are numbered from 1)");
                // Negative numbers count back from the last vertex so far.
                const std::int64_t vertex = number > 0 ? number - 1 : so_far + number;
                if (vertex < 0)
                    lines.fail(file_problem::malformed, "the face corner " + std::to_string(number) + " names no vertex: " +
                                                            count_of(static_cast<std::uint64_t>(so_far), "vertex comes",
                                                                     "vertices come") + " before it");
                if (vertex >= static_cast<std::int64_t>(max_mesh_count))
                    lines.fail(file_problem::malformed, "the face corner " + std::to_string(number) +
                                                            " is past the most vertices floodsum can index");
                if (vertex >= so_far && vertex > farthest) {
                    farthest = vertex;
                    farthest_line = lines.number();
                }
                corners.push_back(static_cast<std::int32_t>(vertex));
            }
            mesh.add_face(corners.data(), corners.size());
        } else if (is_one_of(word, free_form, sizeof free_form / sizeof *free_form)) {
            lines.fail(file_problem::malformed, "free-form geometry (" + quoted(word) + ") is not read");
        } else if (!is_one_of(word, read_past, sizeof read_past / sizeof *read_past)) {
            lines.fail(file_problem::malformed, "not an OBJ statement: " + quoted(word));
        }
    }
    if (farthest >= static_cast<std::int64_t>(mesh.vertex_count()))
        fail_read(file_problem::malformed, "line " + std::to_string(farthest_line) + ": a face names vertex " +
                                               std::to_string(farthest + 1) + ", but the file has only " +
                                               count_of(mesh.vertex_count(), "vertex", "vertices") +
                                               " (numbered from 1)");
    return mesh.take();
}

}  // namespace floodsum
