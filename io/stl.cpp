// STL: triangles of their own corners, binary or ascii; identical corners
// become one vertex.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "io/reader_support.hpp"
#include "util/compiler_hints.hpp"

namespace floodsum {

namespace {

// A corner's position, with the key and hash it is merged by.
struct corner {
    double x, y, z;
    std::uint64_t key[3];  // the coordinates' bits, -0 as +0
    std::uint64_t hash;

    corner(double px, double py, double pz) : x(px), y(py), z(pz), key{bits(px), bits(py), bits(pz)} {
        std::uint64_t h = key[0] * 0x9e3779b97f4a7c15ULL;
        h = (h ^ (h >> 29) ^ key[1]) * 0xbf58476d1ce4e5b9ULL;
        h = (h ^ (h >> 31) ^ key[2]) * 0x94d049bb133111ebULL;
        hash = h ^ (h >> 32);
    }
    static std::uint64_t bits(double value) {
        if (value == 0.0) value = 0.0;  // -0 as +0
        std::uint64_t b;
        std::memcpy(&b, &value, sizeof b);
        return b;
    }
};

// The vertices met so far, each position once: an open-addressing table of
// vertex indices, each beside the top half of its position's hash (so that
// most other positions are told apart without reading the vertex), sized
// for the vertices expected and grown to stay at most half full.
class vertex_merger {
public:
    // A table with room for `expected` vertices before it grows.
    vertex_merger(mesh_builder& mesh, std::uint64_t expected) : mesh_(mesh), slots_(table_size(expected)) {}

    // Asks for the slot where vertex(c) will look, ahead of it.
    void prefetch(const corner& c) const { floodsum::prefetch(&slots_[c.hash & (slots_.size() - 1)]); }

    // The index of the vertex at c's position, added when it is new.
    std::int32_t vertex(const corner& c) {
        const auto tag = static_cast<std::uint32_t>(c.hash >> 32);
        std::size_t at = c.hash & (slots_.size() - 1);
        for (; slots_[at].vertex >= 0; at = (at + 1) & (slots_.size() - 1))
            if (slots_[at].tag == tag && same(slots_[at].vertex, c)) return slots_[at].vertex;
        const auto v = static_cast<std::int32_t>(mesh_.vertex_count());
        mesh_.add_vertex(c.x, c.y, c.z);
        slots_[at] = {tag, v};
        if (2 * mesh_.vertex_count() > slots_.size()) grow();
        return v;
    }

private:
    struct slot {
        std::uint32_t tag = 0;
        std::int32_t vertex = -1;
    };

    static std::size_t table_size(std::uint64_t vertices) {
        std::size_t size = 1024;
        while (size < 2 * vertices) size *= 2;
        return size;
    }
    bool same(std::int32_t v, const corner& c) const {
        const double* p = mesh_.vertex(static_cast<std::size_t>(v));
        return corner::bits(p[0]) == c.key[0] && corner::bits(p[1]) == c.key[1] && corner::bits(p[2]) == c.key[2];
    }
    void grow() {
        std::vector<slot> larger(2 * slots_.size());
        for (const slot& s : slots_) {
            if (s.vertex < 0) continue;
            const double* p = mesh_.vertex(static_cast<std::size_t>(s.vertex));
            std::size_t at = corner(p[0], p[1], p[2]).hash & (larger.size() - 1);
            while (larger[at].vertex >= 0) at = (at + 1) & (larger.size() - 1);
            larger[at] = s;
        }
        slots_.swap(larger);
    }

    mesh_builder& mesh_;
    std::vector<slot> slots_;
};

std::uint32_t little_endian_u32(const char* p) {
    // p holds the value's 4 bytes, least significant first.
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(p[i]);
    return value;
}

float little_endian_float(const char* p) {
    const std::uint32_t bits = little_endian_u32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

constexpr std::uint64_t binary_header = 84;  // 80 bytes of text, then the triangle count
constexpr std::uint64_t binary_triangle = 50;  // normal, 3 corners, 2 bytes of attributes

// The triangle count of a binary file's header (the file holds 84 bytes).
std::uint64_t binary_count(byte_window& bytes) { return little_endian_u32(bytes.from(80, 4).data()); }

// The size a binary file of that many triangles has.
std::uint64_t binary_size(std::uint64_t triangles) { return binary_header + binary_triangle * triangles; }

mesh_data read_binary(byte_window& bytes, read_progress& progress) {
    const std::uint64_t m = binary_count(bytes);
    if (m > max_mesh_count)
        fail_read(file_problem::too_large, "the header declares " + std::to_string(m) +
                                               " triangles, more than 2147483647, the most floodsum can index");
    mesh_builder mesh;
    // Closed meshes have about half as many vertices as triangles.
    mesh.reserve(m / 2, m);
    vertex_merger merger(mesh, m / 2);
    // The triangles in batches, each batch's corners made and their slots
    // asked for before any is looked up: the lookups' cache misses overlap.
    constexpr std::uint64_t batch = 64;
    std::vector<corner> corners;
    corners.reserve(3 * batch);
    for (std::uint64_t first = 0; first < m; first += batch) {
        const std::uint64_t count = std::min(batch, m - first);
        const std::uint64_t at = binary_header + binary_triangle * first;
        progress.at(at);
        bytes.release(at);
        const std::string_view triangles = bytes.from(at, binary_triangle * count);
        if (triangles.size() < binary_triangle * count) {
            const std::uint64_t cut = first + triangles.size() / binary_triangle;
            fail_read(file_problem::truncated, "the file ends at byte " + std::to_string(at + triangles.size()) +
                                                   ", in triangle " + std::to_string(cut + 1) + " of " +
                                                   std::to_string(m));
        }
        corners.clear();
        for (std::uint64_t t = 0; t < count; ++t)
            for (int c = 0; c < 3; ++c) {
                const char* p = triangles.data() + binary_triangle * t + 12 + 12 * c;
                corners.emplace_back(little_endian_float(p), little_endian_float(p + 4), little_endian_float(p + 8));
                merger.prefetch(corners.back());
            }
        for (std::uint64_t t = 0; t < count; ++t) {
            const std::int32_t face[3] = {merger.vertex(corners[3 * t]), merger.vertex(corners[3 * t + 1]),
                                          merger.vertex(corners[3 * t + 2])};
            mesh.add_face(face, 3);
        }
    }
    const std::uint64_t end = binary_size(m);
    bytes.release(end);
    if (!bytes.from(end, 1).empty())
        fail_read(file_problem::malformed, "byte " + std::to_string(end) + ": bytes after the " +
                                               count_of(m, "triangle", "triangles") + " the header declares");
    return mesh.take();
}

// The words of an ascii file, read across its lines.
class stl_words {
public:
    stl_words(byte_window& bytes, read_progress& progress)
        : lines_(bytes, after_byte_order_mark(bytes), 1, false, progress) {}

    // The next word, or false at the end of the file.
    bool next(std::string_view& word) {
        while (!lines_.next_word(word))
            if (!lines_.next_line()) return false;
        return true;
    }
    // The next word, which must be `keyword` (in any case).
    void expect(const char* keyword, std::uint64_t facet) {
        std::string_view word;
        if (!next(word)) ends(facet);
        if (!same_keyword(word, keyword))
            lines_.fail(file_problem::malformed, "expected " + quoted(keyword) + " in facet " +
                                                     std::to_string(facet) + ", found " + quoted(word));
    }
    double number(std::uint64_t facet) {
        std::string_view word;
        if (!next(word)) ends(facet);
        double value = 0.0;
        if (!parse_real(word, value))
            lines_.fail(file_problem::malformed, "bad number " + quoted(word) + " in facet " + std::to_string(facet));
        return value;
    }
    // Reads past the rest of the current line (a solid's name).
    void skip_line() {
        std::string_view word;
        while (lines_.next_word(word)) {
        }
    }
    [[noreturn]] void ends(std::uint64_t facet) const {
        fail_read(file_problem::truncated, "the file ends after line " + std::to_string(lines_.number()) +
                                               ", in facet " + std::to_string(facet));
    }
    const text_lines& lines() const { return lines_; }

    static bool same_keyword(std::string_view word, const char* keyword) {
        const std::size_t n = std::strlen(keyword);
        if (word.size() != n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            char c = word[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != keyword[i]) return false;
        }
        return true;
    }

private:
    text_lines lines_;
};

// ascii: solids of facets, each "facet normal nx ny nz / outer loop /
// vertex x y z (three times) / endloop / endfacet", a solid ending with
// "endsolid"; one file may hold several solids.
mesh_data read_ascii(byte_window& bytes, read_progress& progress) {
    mesh_builder mesh;
    // Room for facets of about 250 bytes, as writers make them, and half
    // as many vertices; other files grow the arrays, which are then cut to
    // their size.
    mesh.reserve(bytes.size() / 500, bytes.size() / 250);
    vertex_merger merger(mesh, bytes.size() / 500);
    stl_words words(bytes, progress);
    std::string_view word;
    std::uint64_t facet = 0;
    std::int32_t corners[3];
    while (words.next(word)) {
        if (!stl_words::same_keyword(word, "solid"))
            words.lines().fail(file_problem::malformed, "expected \"solid\", found " + quoted(word));
        const std::uint64_t solid_line = words.lines().number();
        words.skip_line();
        while (true) {
            if (!words.next(word))
                fail_read(file_problem::truncated, "the file ends after line " +
                                                       std::to_string(words.lines().number()) +
                                                       ", in the solid of line " + std::to_string(solid_line) +
                                                       " (no \"endsolid\")");
            if (stl_words::same_keyword(word, "endsolid")) break;
            ++facet;
            if (!stl_words::same_keyword(word, "facet"))
                words.lines().fail(file_problem::malformed, "expected \"facet\" or \"endsolid\", found " + quoted(word));
            words.expect("normal", facet);
            for (int i = 0; i < 3; ++i) words.number(facet);
            words.expect("outer", facet);
            words.expect("loop", facet);
            for (int c = 0; c < 3; ++c) {
                words.expect("vertex", facet);
                const double x = words.number(facet);
                const double y = words.number(facet);
                const double z = words.number(facet);
                corners[c] = merger.vertex(corner(x, y, z));
            }
            words.expect("endloop", facet);
            words.expect("endfacet", facet);
            mesh.add_face(corners, 3);
        }
        words.skip_line();
    }
    return mesh.take();
}

// Whether the file begins with the word "solid", as ascii files do (and
// some binary ones, in their free header text).
bool begins_with_solid(byte_window& bytes) {
    const std::uint64_t start = after_byte_order_mark(bytes);
    const std::string_view text = bytes.from(start, 1024).substr(0, 1024);
    const std::size_t at = std::min(text.find_first_not_of(" \t\r\n"), text.size());
    return stl_words::same_keyword(text.substr(at, 5), "solid") &&
           (at + 5 == text.size() || (at + 5 < text.size() && std::strchr(" \t\r\n", text[at + 5]) != nullptr));
}

// Whether `text` holds a byte that no text file holds: a control character
// other than the spaces.
bool control_bytes(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && std::strchr("\t\n\v\f\r", c) == nullptr) return true;
    }
    return false;
}

}  // namespace

mesh_data read_stl(byte_window& bytes, read_progress& progress) {
    // A binary file is recognised by its size, which its triangle count fixes.
    const bool has_count = bytes.size() >= binary_header && bytes.from(0, binary_header).size() >= binary_header;
    const std::uint64_t count = has_count ? binary_count(bytes) : 0;
    if (has_count && binary_size(count) == bytes.size()) return read_binary(bytes, progress);
    // Told before the ascii reading releases the file's start.
    const bool binary_header_bytes = has_count && control_bytes(bytes.from(0, binary_header).substr(0, binary_header));
    if (begins_with_solid(bytes)) {
        try {
            return read_ascii(bytes, progress);
        } catch (const mesh_file_error& e) {
            // A binary file whose free header text begins with "solid" has
            // its triangle count, no text, after that text: it is told
            // that it is no whole binary file either.
            if (!binary_header_bytes) throw;
            throw mesh_file_error(e.problem(), std::string(e.what()) + " (nor is it a binary STL file: its header declares " +
                                                   count_of(count, "triangle", "triangles") + ", " +
                                                   std::to_string(binary_size(count)) + " bytes, but the file has " +
                                                   std::to_string(bytes.size()) + ")");
        }
    }
    if (!has_count)
        fail_read(file_problem::truncated, "not a whole STL file: it neither begins with \"solid\" nor holds "
                                           "the 84 bytes of a binary file's header (it has " +
                                               count_of(bytes.size(), "byte", "bytes") + ")");
    fail_read(bytes.size() < binary_size(count) ? file_problem::truncated : file_problem::malformed,
              "not a whole binary STL file: its header declares " + count_of(count, "triangle", "triangles") +
                  ", " + std::to_string(binary_size(count)) + " bytes, but the file has " +
                  std::to_string(bytes.size()));
}

}  // namespace floodsum
