// PLY: the header's elements and properties, then their rows in ascii or
// in binary of either byte order.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "io/reader_support.hpp"

namespace floodsum {

namespace {

enum class ply_type { int8, uint8, int16, uint16, int32, uint32, float32, float64 };

struct ply_property {
    std::string name;
    bool is_list = false;
    ply_type count_type = ply_type::uint8;  // lists only
    ply_type type = ply_type::float32;      // the value's, or a list's items'
};

struct ply_element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<ply_property> properties;
    // The properties a mesh needs: x, y, z of "vertex", the corner list of
    // "face"; -1 where the element has none.
    int x = -1, y = -1, z = -1, corners = -1;
};

enum class ply_encoding { ascii, little_endian, big_endian };

struct ply_header {
    ply_encoding encoding = ply_encoding::ascii;
    std::vector<ply_element> elements;
    std::uint64_t vertices = 0;  // the count of element "vertex"
    std::uint64_t body = 0;      // the byte where the rows begin
    std::uint64_t body_line = 0; // and its line number
};

bool type_of_name(std::string_view name, ply_type& type) {
    struct named {
        const char* a;
        const char* b;
        ply_type type;
    };
    static const named names[] = {
        {"char", "int8", ply_type::int8},      {"uchar", "uint8", ply_type::uint8},
        {"short", "int16", ply_type::int16},   {"ushort", "uint16", ply_type::uint16},
        {"int", "int32", ply_type::int32},     {"uint", "uint32", ply_type::uint32},
        {"float", "float32", ply_type::float32}, {"double", "float64", ply_type::float64},
    };
    for (const named& n : names)
        if (name == n.a || name == n.b) {
            type = n.type;
            return true;
        }
    return false;
}

bool is_integer(ply_type type) { return type != ply_type::float32 && type != ply_type::float64; }

std::size_t size_of(ply_type type) {
    switch (type) {
        case ply_type::int8:
        case ply_type::uint8: return 1;
        case ply_type::int16:
        case ply_type::uint16: return 2;
        case ply_type::int32:
        case ply_type::uint32:
        case ply_type::float32: return 4;
        case ply_type::float64: break;
    }
    return 8;
}

// The range of an integer type's values.
void range_of(ply_type type, std::int64_t& lowest, std::int64_t& highest) {
    switch (type) {
        case ply_type::int8: lowest = -128, highest = 127; return;
        case ply_type::uint8: lowest = 0, highest = 255; return;
        case ply_type::int16: lowest = -32768, highest = 32767; return;
        case ply_type::uint16: lowest = 0, highest = 65535; return;
        case ply_type::int32: lowest = -2147483648LL, highest = 2147483647; return;
        default: lowest = 0, highest = 4294967295LL; return;
    }
}

std::string element_row(const ply_element& e, std::uint64_t row) {
    return e.name + " " + std::to_string(row + 1) + " of " + std::to_string(e.count);
}

ply_header read_header(byte_window& bytes, read_progress& progress) {
    ply_header header;
    text_lines lines(bytes, 0, 1, false, progress);
    std::string_view word;
    if (!lines.next_line() || !lines.next_word(word) || word != "ply" || !lines.line_done())
        fail_read(file_problem::malformed, "not a PLY file (its first line is not \"ply\")");
    bool have_format = false;
    while (true) {
        if (!lines.next_line())
            fail_read(file_problem::truncated, "the file ends in its header (no \"end_header\" line)");
        if (!lines.next_word(word)) continue;
        if (word == "comment" || word == "obj_info") continue;
        if (word == "end_header") {
            if (!lines.line_done()) lines.fail(file_problem::malformed, "words after end_header");
            break;
        }
        if (word == "format") {
            std::string_view encoding, version;
            if (have_format || !lines.next_word(encoding) || !lines.next_word(version) ||
                version != "1.0" || !lines.line_done())
                lines.fail(file_problem::malformed, "expected one line \"format <encoding> 1.0\"");
            if (encoding == "ascii") header.encoding = ply_encoding::ascii;
            else if (encoding == "binary_little_endian") header.encoding = ply_encoding::little_endian;
            else if (encoding == "binary_big_endian") header.encoding = ply_encoding::big_endian;
            else lines.fail(file_problem::malformed, "unknown encoding " + quoted(encoding));
            have_format = true;
            continue;
        }
        if (!have_format) lines.fail(file_problem::malformed, "expected the format line, found " + quoted(word));
        if (word == "element") {
            std::string_view name, count;
            std::int64_t n = 0;
            if (!lines.next_word(name) || !lines.next_word(count) || !lines.line_done())
                lines.fail(file_problem::malformed, "expected \"element <name> <count>\"");
            if (!parse_integer(count, n) || n < 0)
                lines.fail(file_problem::malformed, "bad element count " + quoted(count));
            ply_element e;
            e.name = std::string(name);
            e.count = static_cast<std::uint64_t>(n);
            for (const ply_element& other : header.elements)
                if (other.name == e.name) lines.fail(file_problem::malformed, "a second element " + quoted(name));
            header.elements.push_back(e);
            continue;
        }
        if (word == "property") {
            if (header.elements.empty()) lines.fail(file_problem::malformed, "a property before any element");
            ply_property p;
            std::string_view type, name;
            if (!lines.next_word(type)) lines.fail(file_problem::malformed, "expected a property's type");
            if (type == "list") {
                std::string_view count_type;
                p.is_list = true;
                if (!lines.next_word(count_type) || !lines.next_word(type))
                    lines.fail(file_problem::malformed, "expected \"property list <count type> <type> <name>\"");
                if (!type_of_name(count_type, p.count_type) || !is_integer(p.count_type))
                    lines.fail(file_problem::malformed, "bad list count type " + quoted(count_type));
            }
            if (!type_of_name(type, p.type)) lines.fail(file_problem::malformed, "unknown type " + quoted(type));
            if (!lines.next_word(name) || !lines.line_done())
                lines.fail(file_problem::malformed, "expected one property name");
            p.name = std::string(name);
            header.elements.back().properties.push_back(p);
            continue;
        }
        lines.fail(file_problem::malformed, "not a PLY header line: " + quoted(word));
    }
    header.body = lines.after_line();
    header.body_line = lines.number() + 1;

    for (ply_element& e : header.elements) {
        const auto find = [&e](const char* name) {
            for (std::size_t i = 0; i < e.properties.size(); ++i)
                if (e.properties[i].name == name) return static_cast<int>(i);
            return -1;
        };
        if (e.name == "vertex") {
            e.x = find("x"), e.y = find("y"), e.z = find("z");
            for (const int at : {e.x, e.y, e.z})
                if (at < 0 || e.properties[static_cast<std::size_t>(at)].is_list)
                    fail_read(file_problem::malformed, "element vertex has no properties x, y and z");
            if (e.count > max_mesh_count)
                fail_read(file_problem::too_large, "the header declares " + std::to_string(e.count) +
                                                       " vertices, more than 2147483647, the most floodsum can index");
            header.vertices = e.count;
        } else if (e.name == "face") {
            e.corners = find("vertex_indices");
            if (e.corners < 0) e.corners = find("vertex_index");
            if (e.corners < 0 || !e.properties[static_cast<std::size_t>(e.corners)].is_list)
                fail_read(file_problem::malformed, "element face has no list property vertex_indices");
            if (!is_integer(e.properties[static_cast<std::size_t>(e.corners)].type))
                fail_read(file_problem::malformed, "the vertex indices of element face are not integers");
        }
    }
    return header;
}

// Where a face's corners go while its row is read.
struct face_corners {
    std::vector<std::int32_t> values;
    std::uint64_t vertices = 0;

    // The corner `value`, checked; `where` says where a bad one is.
    template <class where_text>
    void add(std::int64_t value, where_text&& where) {
        if (value < 0 || static_cast<std::uint64_t>(value) >= vertices)
            fail_read(file_problem::malformed,
                      where() + " names vertex " + std::to_string(value) + ", but there are only " +
                          count_of(vertices, "vertex", "vertices") + " (numbered from 0)");
        values.push_back(static_cast<std::int32_t>(value));
    }
};

// ascii: one element a row, its values separated by spaces.
class ascii_rows {
public:
    ascii_rows(byte_window& bytes, const ply_header& header, read_progress& progress)
        : lines_(bytes, header.body, header.body_line, false, progress) {}

    void read(const ply_header& header, mesh_builder& mesh, face_corners& face) {
        for (const ply_element& e : header.elements) {
            for (std::uint64_t row = 0; row < e.count; ++row) {
                if (!lines_.next_nonblank_line())
                    fail_read(file_problem::truncated, "the file ends after line " + std::to_string(lines_.number()) +
                                                           ", before " + element_row(e, row));
                read_row(e, row, mesh, face);
                if (!lines_.line_done())
                    lines_.fail(file_problem::malformed, element_row(e, row) + " has more values than its properties");
            }
        }
        if (lines_.next_nonblank_line())
            lines_.fail(file_problem::malformed, "a row after the last element the header declares");
    }

private:
    void read_row(const ply_element& e, std::uint64_t row, mesh_builder& mesh, face_corners& face) {
        double xyz[3] = {0.0, 0.0, 0.0};
        face.values.clear();
        for (std::size_t i = 0; i < e.properties.size(); ++i) {
            const ply_property& p = e.properties[i];
            const int at = static_cast<int>(i);
            if (!p.is_list) {
                const double value = number(e, row, p, p.type);
                if (at == e.x) xyz[0] = value;
                if (at == e.y) xyz[1] = value;
                if (at == e.z) xyz[2] = value;
                continue;
            }
            const double count = number(e, row, p, p.count_type);
            if (count < 0) lines_.fail(file_problem::malformed, "a negative list count in " + element_row(e, row));
            const auto k = static_cast<std::uint64_t>(count);
            for (std::uint64_t j = 0; j < k; ++j) {
                const double value = number(e, row, p, p.type);
                if (at == e.corners)
                    face.add(static_cast<std::int64_t>(value), [&] {
                        return "line " + std::to_string(lines_.number()) + ": " + element_row(e, row);
                    });
            }
        }
        if (e.x >= 0) mesh.add_vertex(xyz[0], xyz[1], xyz[2]);
        if (e.corners >= 0) mesh.add_face(face.values.data(), face.values.size());
    }

    // The next value of the row, of `type`, as a double (integers of every
    // PLY type are exact in one).
    double number(const ply_element& e, std::uint64_t row, const ply_property& p, ply_type type) {
        std::string_view word;
        if (!lines_.next_word(word))
            lines_.fail(file_problem::malformed, element_row(e, row) + " ends before its property " + quoted(p.name));
        if (type == ply_type::float32) {
            float value = 0.0f;
            if (!parse_real(word, value)) bad(word, p);
            return value;
        }
        if (type == ply_type::float64) {
            double value = 0.0;
            if (!parse_real(word, value)) bad(word, p);
            return value;
        }
        std::int64_t value = 0, lowest = 0, highest = 0;
        range_of(type, lowest, highest);
        if (!parse_integer(word, value) || value < lowest || value > highest) bad(word, p);
        return static_cast<double>(value);
    }

    [[noreturn]] void bad(std::string_view word, const ply_property& p) {
        lines_.fail(file_problem::malformed, "bad value " + quoted(word) + " for property " + quoted(p.name));
    }

    text_lines lines_;
};

// binary: the values back to back, of their types' sizes, in the file's
// byte order.
class binary_rows {
public:
    binary_rows(byte_window& bytes, const ply_header& header, read_progress& progress)
        : bytes_(bytes), at_(header.body), big_(header.encoding == ply_encoding::big_endian),
          progress_(progress) {}

    void read(const ply_header& header, mesh_builder& mesh, face_corners& face) {
        for (const ply_element& e : header.elements) {
            for (std::uint64_t row = 0; row < e.count; ++row) {
                progress_.at(at_);
                bytes_.release(at_);
                read_row(e, row, mesh, face);
            }
        }
        bytes_.release(at_);
        if (!bytes_.from(at_, 1).empty())
            fail_read(file_problem::malformed, "byte " + std::to_string(at_) +
                                                   ": bytes after the last element the header declares");
    }

private:
    void read_row(const ply_element& e, std::uint64_t row, mesh_builder& mesh, face_corners& face) {
        double xyz[3] = {0.0, 0.0, 0.0};
        face.values.clear();
        for (std::size_t i = 0; i < e.properties.size(); ++i) {
            const ply_property& p = e.properties[i];
            const int at = static_cast<int>(i);
            if (!p.is_list) {
                const double value = take(e, row, p.type);
                if (at == e.x) xyz[0] = value;
                if (at == e.y) xyz[1] = value;
                if (at == e.z) xyz[2] = value;
                continue;
            }
            const std::uint64_t count_at = at_;
            const double count = take(e, row, p.count_type);
            if (count < 0)
                fail_read(file_problem::malformed, "byte " + std::to_string(count_at) +
                                                       ": a negative list count in " + element_row(e, row));
            const auto k = static_cast<std::uint64_t>(count);
            for (std::uint64_t j = 0; j < k; ++j) {
                const std::uint64_t value_at = at_;
                const double value = take(e, row, p.type);
                if (at == e.corners)
                    face.add(static_cast<std::int64_t>(value), [&] {
                        return "byte " + std::to_string(value_at) + ": " + element_row(e, row);
                    });
            }
        }
        if (e.x >= 0) mesh.add_vertex(xyz[0], xyz[1], xyz[2]);
        if (e.corners >= 0) mesh.add_face(face.values.data(), face.values.size());
    }

    // The next value, of `type`, as a double.
    double take(const ply_element& e, std::uint64_t row, ply_type type) {
        const std::size_t size = size_of(type);
        const std::string_view here = bytes_.from(at_, size);
        if (here.size() < size)
            fail_read(file_problem::truncated, "the file ends at byte " + std::to_string(at_ + here.size()) +
                                                   ", in " + element_row(e, row));
        at_ += size;
        // The value's bits, from its bytes in the file's order.
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(here[big_ ? i : size - 1 - i]);
            bits = bits << 8 | byte;
        }
        switch (type) {
            case ply_type::int8: return static_cast<std::int8_t>(static_cast<std::uint8_t>(bits));
            case ply_type::uint8: return static_cast<double>(bits);
            case ply_type::int16: return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
            case ply_type::uint16: return static_cast<double>(bits);
            case ply_type::int32: return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
            case ply_type::uint32: return static_cast<double>(bits);
            case ply_type::float32: {
                float value;
                const auto narrow = static_cast<std::uint32_t>(bits);
                std::memcpy(&value, &narrow, sizeof value);
                return value;
            }
            case ply_type::float64: break;
        }
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    byte_window& bytes_;
    std::uint64_t at_;
    bool big_;
    read_progress& progress_;
};

// The most rows of `e` that the rest of the file, from `body` on, can hold:
// a bound on what to reserve, whatever the header claims.
std::uint64_t rows_room(const ply_header& header, const ply_element& e, std::uint64_t bytes) {
    std::uint64_t least = 0;  // the fewest bytes a row can take
    for (const ply_property& p : e.properties)
        least += header.encoding == ply_encoding::ascii ? 2 : size_of(p.is_list ? p.count_type : p.type);
    const std::uint64_t room = (bytes > header.body ? bytes - header.body : 0) / (least == 0 ? 1 : least);
    return e.count < room ? e.count : room;
}

}  // namespace

mesh_data read_ply(byte_window& bytes, read_progress& progress) {
    const ply_header header = read_header(bytes, progress);
    // Room for the vertices and for one triangle a face, as triangle meshes have.
    std::uint64_t vertices = 0, faces = 0;
    for (const ply_element& e : header.elements) {
        if (e.x >= 0) vertices = rows_room(header, e, bytes.size());
        if (e.corners >= 0) faces = rows_room(header, e, bytes.size());
    }
    mesh_builder mesh;
    mesh.reserve(vertices, faces);
    face_corners face;
    face.vertices = header.vertices;
    if (header.encoding == ply_encoding::ascii)
        ascii_rows(bytes, header, progress).read(header, mesh, face);
    else
        binary_rows(bytes, header, progress).read(header, mesh, face);
    return mesh.take();
}

}  // namespace floodsum
