// PLY: the header's elements and properties, then their rows in ascii or
// in binary of either byte order.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "io/reader_support.hpp"

namespace floodsum {

namespace {

// Turns a PLY file into a triangle mesh. The header is parsed first into a list of elements and
// properties, and that list then drives how each row is read, so data the mesh does not need is
// still read past in its place. Two row sources, one for words on lines and one for raw bytes,
// offer the same value and list calls, and one row template can fill the mesh through either. Each
// source keeps a cursor that moves on with each value, so values must be asked for in header
// order. Corner indices are checked before they reach the mesh builder, and a bad value in a row
// is reported with its line or byte.
enum class ply_type { int8, uint8, int16, uint16, int32, uint32, float32, float64 };

struct ply_property {
    std::string name;
    bool is_list = false;
    ply_type count_type = ply_type::uint8;  // lists only
    ply_type type = ply_type::float32;      // the value's, or a list's items'
};

// The order of the properties is the order of the values in a row, so it must stay as the header
// gave it; x, y, z and corners are indices into that list.
struct ply_element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<ply_property> properties;
    // The properties a mesh needs: x, y, z of "vertex", the corner list of
    // "face"; -1 where the element has none.
    int x = -1, y = -1, z = -1, corners = -1;
};

enum class ply_encoding { ascii, little_endian, big_endian };

// This machine's byte order (the compilers without the macro, MSVC's, build
// for little-endian machines only).
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__)
constexpr bool big_endian_machine = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
#else
constexpr bool big_endian_machine = false;
#endif

struct ply_header {
    ply_encoding encoding = ply_encoding::ascii;
    std::vector<ply_element> elements;
    // Stays 0 when the header has no such element, and then any corner of a face fails its check.
    std::uint64_t vertices = 0;  // the count of element "vertex"
    std::uint64_t body = 0;      // the byte where the rows begin
    std::uint64_t body_line = 0; // and its line number
};

// Each type has two spellings, matched exactly, case included. For an unknown name `type` is left
// as it was.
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
        // Leaves the switch for the return below it. A type added to the enum without a case here
        // would count as 8 bytes too.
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
        // Meant for uint32, but the two real types would land here as well, so callers must deal
        // with those first, as ascii_rows::number does.
        default: lowest = 0, highest = 4294967295LL; return;
    }
}

// Rows are counted from 0 in the code and from 1 in messages: row 0 of 8 vertices gives "vertex 1
// of 8".
std::string element_row(const ply_element& e, std::uint64_t row) {
    return e.name + " " + std::to_string(row + 1) + " of " + std::to_string(e.count);
}

// Works in two passes: the lines up to end_header fill the list of elements, then the elements are
// searched for the properties a mesh needs. Words are views that hold only until the next line is
// read, so names are copied into strings before they are kept.
ply_header read_header(byte_window& bytes, read_progress& progress) {
    ply_header header;
    // Comments are off, so a '#' in the header is an ordinary character; PLY's own comment lines
    // are skipped by their first word below.
    text_lines lines(bytes, 0, 1, false, progress);
    std::string_view word;
    // A carriage return counts as space between words, so "ply" passes with either kind of line
    // ending.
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
            // The tests run left to right and stop at the first that fails, so a second format
            // line is refused before its words are read.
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
        // Lines below this point need the format line before them; comment and obj_info lines were
        // let through above.
        if (!have_format) lines.fail(file_problem::malformed, "expected the format line, found " + quoted(word));
        if (word == "element") {
            std::string_view name, count;
            std::int64_t n = 0;
            if (!lines.next_word(name) || !lines.next_word(count) || !lines.line_done())
                lines.fail(file_problem::malformed, "expected \"element <name> <count>\"");
            // The sign is tested while the count is still signed: -1 cast to unsigned would become
            // 18446744073709551615 rows.
            if (!parse_integer(count, n) || n < 0)
                lines.fail(file_problem::malformed, "bad element count " + quoted(count));
            ply_element e;
            e.name = std::string(name);
            e.count = static_cast<std::uint64_t>(n);
            // Names are kept unique, so there is at most one vertex count to check corners against
            // and one element that supplies faces.
            for (const ply_element& other : header.elements)
                if (other.name == e.name) lines.fail(file_problem::malformed, "a second element " + quoted(name));
            header.elements.push_back(e);
            continue;
        }
        if (word == "property") {
            // The property is added to the last element through back(), which needs a list that is
            // not empty.
            if (header.elements.empty()) lines.fail(file_problem::malformed, "a property before any element");
            ply_property p;
            std::string_view type, name;
            if (!lines.next_word(type)) lines.fail(file_problem::malformed, "expected a property's type");
            // For a list, `type` is read again after the count type: "property list uchar int
            // vertex_indices" gives count_type uint8 and type int32.
            if (type == "list") {
                std::string_view count_type;
                p.is_list = true;
                if (!lines.next_word(count_type) || !lines.next_word(type))
                    lines.fail(file_problem::malformed, "expected \"property list <count type> <type> <name>\"");
                // A real count type is refused here, so the row readers can turn a count into a
                // whole number without rounding.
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
    // This is the byte after end_header's line feed, where binary rows start at once. Rows in
    // ascii carry on the line numbers: a header of 10 lines gives body_line 11.
    header.body = lines.after_line();
    header.body_line = lines.number() + 1;

    // Done only now because an element's properties come on the lines after its own. Elements with
    // other names keep -1 in their indices, and their rows are read past.
    for (ply_element& e : header.elements) {
        // The first property of that name wins if the header repeats it.
        const auto find = [&e](const char* name) {
            for (std::size_t i = 0; i < e.properties.size(); ++i)
                if (e.properties[i].name == name) return static_cast<int>(i);
            return -1;
        };
        if (e.name == "vertex") {
            e.x = find("x"), e.y = find("y"), e.z = find("z");
            // A coordinate must be a scalar, since read_row takes x, y and z from its scalar
            // branch only.
            for (const int at : {e.x, e.y, e.z})
                if (at < 0 || e.properties[static_cast<std::size_t>(at)].is_list)
                    fail_read(file_problem::malformed, "element vertex has no properties x, y and z");
            // This limit is also what lets a checked corner fit in 32 signed bits.
            if (e.count > max_mesh_count)
                fail_read(file_problem::too_large, "the header declares " + std::to_string(e.count) +
                                                       " vertices, more than 2147483647, the most floodsum can index");
            header.vertices = e.count;
        } else if (e.name == "face") {
            e.corners = find("vertex_indices");
            // The second spelling is tried only when the first is absent; a vertex_indices that is
            // no list fails even if a vertex_index list is there.
            if (e.corners < 0) e.corners = find("vertex_index");
            if (e.corners < 0 || !e.properties[static_cast<std::size_t>(e.corners)].is_list)
                fail_read(file_problem::malformed, "element face has no list property vertex_indices");
            // Both row readers pass corners through a double and cast them to an integer, which is
            // exact only for integer types.
            if (!is_integer(e.properties[static_cast<std::size_t>(e.corners)].type))
                fail_read(file_problem::malformed, "the vertex indices of element face are not integers");
        }
    }
    return header;
}

// Where a face's corners go while its row is read.
struct face_corners {
    // Holds one row's corners and is cleared, not freed, between rows, so its memory is used
    // again.
    std::vector<std::int32_t> values;
    // The count the header declares, not the number read so far, so a file may put its faces
    // before its vertices.
    std::uint64_t vertices = 0;

    // The corner `value`, checked; `where` says where a bad one is.
    template <class where_text>
    void add(std::int64_t value, where_text&& where) {
        // With 8 vertices, 0 to 7 pass and 8 fails. `where` is a callable so that its text is
        // built only when a corner is bad.
        if (value < 0 || static_cast<std::uint64_t>(value) >= vertices)
            fail_read(file_problem::malformed,
                      where() + " names vertex " + std::to_string(value) + ", but there are only " +
                          count_of(vertices, "vertex", "vertices") + " (numbered from 0)");
        // The cast loses nothing: value is below `vertices`, which read_header holds to at most
        // 2147483647.
        values.push_back(static_cast<std::int32_t>(value));
    }
};

// One row of element `e`, its values read by `in` (ascii_rows or
// binary_rows): the x, y and z of a vertex, the corners of a face, the
// other values read past.
template <class rows>
void read_row(rows& in, const ply_element& e, std::uint64_t row, mesh_builder& mesh, face_corners& face) {
    // The zeros are placeholders: for a vertex, read_header has made sure that all three are
    // overwritten before add_vertex.
    double xyz[3] = {0.0, 0.0, 0.0};
    face.values.clear();
    for (std::size_t i = 0; i < e.properties.size(); ++i) {
        const ply_property& p = e.properties[i];
        const int at = static_cast<int>(i);
        if (!p.is_list) {
            // Read even when no axis wants it, because reading is what moves the cursor to the
            // next property.
            const double value = in.value(e, row, p, p.type);
            if (at == e.x) xyz[0] = value;
            if (at == e.y) xyz[1] = value;
            if (at == e.z) xyz[2] = value;
            continue;
        }
        const double count = in.value(e, row, p, p.count_type);
        // Must come before the cast below, as turning a negative double into an unsigned integer
        // is undefined.
        if (count < 0) in.fail_here("a negative list count in " + element_row(e, row));
        // Lists other than the corners get a null `face` but are still walked, so that the next
        // property starts at the right place.
        in.list(e, row, p, static_cast<std::uint64_t>(count), at == e.corners ? &face : nullptr);
    }
    // Nothing is added until the whole row has been read, so properties may follow the coordinates
    // or the corners in any order.
    if (e.x >= 0) mesh.add_vertex(xyz[0], xyz[1], xyz[2]);
    if (e.corners >= 0) mesh.add_face(face.values.data(), face.values.size());
}

// ascii: one element a row, its values separated by spaces.
class ascii_rows {
public:
    // Starts at the body with the header's line count carried on, so errors name lines of the
    // whole file.
    ascii_rows(byte_window& bytes, const ply_header& header, read_progress& progress)
        : lines_(bytes, header.body, header.body_line, false, progress) {}

    void read(const ply_header& header, mesh_builder& mesh, face_corners& face) {
        for (const ply_element& e : header.elements) {
            for (std::uint64_t row = 0; row < e.count; ++row) {
                // Blank lines between rows are skipped. Progress and the stop check need no call
                // here, since next_line makes them.
                if (!lines_.next_nonblank_line())
                    fail_read(file_problem::truncated, "the file ends after line " + std::to_string(lines_.number()) +
                                                           ", before " + element_row(e, row));
                read_row(*this, e, row, mesh, face);
                // Catches a row longer than its list count says: "3 0 1 2 7" in a face with one
                // list leaves the 7 unread and fails.
                if (!lines_.line_done())
                    lines_.fail(file_problem::malformed, element_row(e, row) + " has more values than its properties");
            }
        }
        if (lines_.next_nonblank_line())
            lines_.fail(file_problem::malformed, "a row after the last element the header declares");
    }

    // What read_row asks of the rows:
    // The next value of the row, of `type`, as a double (integers of every
    // PLY type are exact in one).
    double value(const ply_element& e, std::uint64_t row, const ply_property& p, ply_type type) {
        return number(e, row, p, type);
    }
    // The next k values, of p's type; the corners of `face` unless null.
    void list(const ply_element& e, std::uint64_t row, const ply_property& p, std::uint64_t k, face_corners* face) {
        // An oversized count is stopped by the line itself: number() fails at the first missing
        // word, so the loop cannot outrun the row.
        for (std::uint64_t j = 0; j < k; ++j) {
            const double corner = number(e, row, p, p.type);
            if (face != nullptr)
                face->add(static_cast<std::int64_t>(corner), [&] {
                    return "line " + std::to_string(lines_.number()) + ": " + element_row(e, row);
                });
        }
    }
    // Fails with `message`, naming the line of the value last read.
    [[noreturn]] void fail_here(const std::string& message) const { lines_.fail(file_problem::malformed, message); }

private:
    double number(const ply_element& e, std::uint64_t row, const ply_property& p, ply_type type) {
        std::string_view word;
        if (!lines_.next_word(word))
            lines_.fail(file_problem::malformed, element_row(e, row) + " ends before its property " + quoted(p.name));
        // Parsed as a float and then widened, so the text is rounded once, to the type the header
        // declares; going through a double first could round twice.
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
        // The parse must come first, since it fills `value`. For a uint8, "255" passes, while
        // "256", "-1" and "3.0" are bad.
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
    // Bytes are swapped when exactly one of file and machine is big-endian: a big-endian file on a
    // little-endian machine gives true != false, so swap_ is true, and two of the same order give
    // false.
    binary_rows(byte_window& bytes, const ply_header& header, read_progress& progress)
        : bytes_(bytes), at_(header.body), swap_((header.encoding == ply_encoding::big_endian) != big_endian_machine),
          progress_(progress) {}

    void read(const ply_header& header, mesh_builder& mesh, face_corners& face) {
        for (const ply_element& e : header.elements) {
            // A row of scalars only has one size, and its values one place.
            std::uint64_t row_size = 0;
            bool fixed = true;
            for (const ply_property& p : e.properties) {
                fixed = fixed && !p.is_list;
                // Used only while `fixed` holds; with a list among the properties this sum is not
                // the size of a row.
                row_size += size_of(p.type);
            }
            for (std::uint64_t row = 0; row < e.count; ++row) {
                progress_.at(at_);
                // Only notes how far the reading has got. The bytes move when the window is next
                // filled, so here_ can still be used after this call.
                bytes_.release(at_);
                // A fixed row needs one check for the file's end instead of one per value. It
                // cannot be a face, whose corners are a list, so it takes no face_corners.
                if (fixed)
                    read_fixed_row(e, row, row_size, mesh);
                else
                    read_row(*this, e, row, mesh, face);
            }
        }
        bytes_.release(at_);
        // The first test sees bytes already at hand; the second asks the window for one more,
        // which also covers rows that ended exactly at here_end_.
        if (at_ < here_end_ || !bytes_.from(at_, 1).empty())
            fail_read(file_problem::malformed, "byte " + std::to_string(at_) +
                                                   ": bytes after the last element the header declares");
    }

    // What read_row asks of the rows, as ascii_rows has it.
    double value(const ply_element& e, std::uint64_t row, const ply_property&, ply_type type) {
        // Kept before at_ moves on, so that fail_here names the value's first byte: a one-byte
        // count at byte 500 is reported there, not at 501.
        value_at_ = at_;
        const double value = decode(type, at_hand(e, row, size_of(type)));
        at_ += size_of(type);
        return value;
    }
    void list(const ply_element& e, std::uint64_t row, const ply_property& p, std::uint64_t k, face_corners* face) {
        // The whole list is asked for at once, so its items lie in one piece from `values` on. The
        // product cannot overflow: at most 4294967295 items of 8 bytes.
        const std::size_t size = size_of(p.type);
        const char* values = at_hand(e, row, k * size);
        if (face != nullptr)
            for (std::uint64_t j = 0; j < k; ++j)
                face->add(static_cast<std::int64_t>(decode(p.type, values + j * size)), [&] {
                    return "byte " + std::to_string(at_ + j * size) + ": " + element_row(e, row);
                });
        // Moved only after the loop, because the error text above counts each corner's byte from
        // the list's start.
        at_ += k * size;
    }
    [[noreturn]] void fail_here(const std::string& message) const {
        fail_read(file_problem::malformed, "byte " + std::to_string(value_at_) + ": " + message);
    }

private:
    void read_fixed_row(const ply_element& e, std::uint64_t row, std::uint64_t size, mesh_builder& mesh) {
        const char* p = at_hand(e, row, size);
        // Moved before the test below, so rows of elements other than vertex are skipped whole.
        at_ += size;
        if (e.x < 0) return;
        double xyz[3];
        const int axes[3] = {e.x, e.y, e.z};
        for (int a = 0; a < 3; ++a) {
            std::size_t offset = 0;
            // Adds up the sizes of the properties before this one: with float x, y, z and then
            // uchar red, z is at 4 + 4 = 8.
            for (int i = 0; i < axes[a]; ++i) offset += size_of(e.properties[static_cast<std::size_t>(i)].type);
            xyz[a] = decode(e.properties[static_cast<std::size_t>(axes[a])].type, p + offset);
        }
        mesh.add_vertex(xyz[0], xyz[1], xyz[2]);
    }

    // The value of `type` whose bytes, in the file's order, are at p, as a
    // double.
    double decode(ply_type type, const char* p) const {
        switch (type) {
            case ply_type::int8: return load<std::int8_t>(p);
            case ply_type::uint8: return load<std::uint8_t>(p);
            case ply_type::int16: return load<std::int16_t>(p);
            case ply_type::uint16: return load<std::uint16_t>(p);
            case ply_type::int32: return load<std::int32_t>(p);
            case ply_type::uint32: return load<std::uint32_t>(p);
            case ply_type::float32: return load<float>(p);
            case ply_type::float64: break;
        }
        return load<double>(p);
    }

    template <class T>
    T load(const char* p) const {
        // Copied byte by byte since p may have any alignment, and the swap must not touch the
        // window's own bytes. Big-endian 01 02 becomes 02 01 on a little-endian machine and reads
        // as 258.
        unsigned char b[sizeof(T)];
        std::memcpy(b, p, sizeof b);
        if (swap_) std::reverse(b, b + sizeof b);
        T value;
        std::memcpy(&value, b, sizeof value);
        return value;
    }

    // The next `size` bytes, from at_ on, at hand; the file's end before
    // them fails, naming the row.
    const char* at_hand(const ply_element& e, std::uint64_t row, std::uint64_t size) {
        if (at_ + size > here_end_) {
            // At least 64 KiB is asked for where the file has it, so small values seldom go to the
            // window. For size 12, 100000 bytes left ask for 65536; 5 left ask for 5, and the row
            // fails if no more come.
            const std::uint64_t left = bytes_.size() > at_ ? bytes_.size() - at_ : 0;
            // Never more asked of the window than the file was found to hold.
            here_ = bytes_.from(at_, static_cast<std::size_t>(std::min(left, std::max<std::uint64_t>(size, 1 << 16))));
            here_start_ = at_;
            here_end_ = at_ + here_.size();
            if (here_.size() < size)
                fail_read(file_problem::truncated, "the file ends at byte " + std::to_string(here_end_) + ", in " +
                                                       element_row(e, row));
        }
        // The pointer holds until a later call has to refill, so each value is decoded before the
        // next is asked for.
        return here_.data() + (at_ - here_start_);
    }

    byte_window& bytes_;
    std::uint64_t at_;
    bool swap_;  // whether the file's byte order is not this machine's
    read_progress& progress_;
    // Bytes at hand: the file's [here_start_, here_end_), valid until the
    // window is next asked for more.
    std::string_view here_;
    // An empty range at first: the body begins past byte 0, so the first at_hand call fills it.
    std::uint64_t here_start_ = 0, here_end_ = 0;
    std::uint64_t value_at_ = 0;  // where the value last read began
};

// The most rows of `e` that the rest of the file, from `body` on, can hold:
// a bound on what to reserve, whatever the header claims.
std::uint64_t rows_room(const ply_header& header, const ply_element& e, std::uint64_t bytes) {
    // In ascii a value takes a digit and a separator, 2 bytes; in binary a list may be empty and
    // take only its count.
    std::uint64_t least = 0;  // the fewest bytes a row can take
    for (const ply_property& p : e.properties)
        least += header.encoding == ply_encoding::ascii ? 2 : size_of(p.is_list ? p.count_type : p.type);
    // Twelve-byte vertices in a 1200-byte body give room for 100, even if the header claims a
    // million. An element without properties divides by 1, not 0.
    const std::uint64_t room = (bytes > header.body ? bytes - header.body : 0) / (least == 0 ? 1 : least);
    return e.count < room ? e.count : room;
}

}  // namespace

mesh_data read_ply(byte_window& bytes, read_progress& progress) {
    const ply_header header = read_header(bytes, progress);
    // Room for the vertices and for one triangle a face, as triangle meshes have.
    std::uint64_t vertices = 0, faces = 0;
    // Each element is measured against the whole body, as if it had it alone, so the two figures
    // are upper bounds and not shares.
    for (const ply_element& e : header.elements) {
        if (e.x >= 0) vertices = rows_room(header, e, bytes.size());
        if (e.corners >= 0) faces = rows_room(header, e, bytes.size());
    }
    mesh_builder mesh;
    // Only a starting size: a face of k corners makes k - 2 triangles, so a file of larger
    // polygons grows the array past it.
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
