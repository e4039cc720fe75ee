// OFF: a keyword, the counts, one vertex a line, one face a line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/reader_support.hpp"

namespace floodsum {

namespace {

// What the keyword [ST][C][N][4][n]OFF says each vertex row holds.
struct off_keyword {
    // The first three widen the vertex rows that read_off expects. The last two are acted on in
    // the header: homogeneous ends the read with an error, and dimension makes one more header
    // word due before the counts.
    bool texture = false, colour = false, normal = false, homogeneous = false, dimension = false;
};

// Strips the optional prefixes from the front in one fixed order, after which exactly "OFF" must
// be left. "STCNOFF" loses ST, C and N and passes; "NCOFF" loses only N, since C was tried before
// it, and the remaining "COFF" is refused. Flags may already be set in `k` when this returns
// false.
bool read_keyword(std::string_view word, off_keyword& k) {
    const auto take = [&word](std::string_view prefix) {
        // substr stops at the end of the word, so a word shorter than the prefix simply compares
        // unequal.
        if (word.substr(0, prefix.size()) != prefix) return false;
        word.remove_prefix(prefix.size());
        return true;
    };
    k.texture = take("ST");
    k.colour = take("C");
    k.normal = take("N");
    k.homogeneous = take("4");
    k.dimension = take("n");
    return word == "OFF";
}

// The next word of the header: on the current line, or on the next line
// that holds one.
std::string_view header_word(text_lines& lines, const char* what) {
    std::string_view word;
    if (lines.next_word(word)) return word;
    if (!lines.next_nonblank_line())
        fail_read(file_problem::truncated, std::string("the file ends in its header, before ") + what);
    // The result needs no check: a nonblank line holds at least one word.
    lines.next_word(word);
    return word;
}

// Parses as signed, so that "-1" is recognised and refused as a bad count instead of wrapping to a
// huge unsigned value.
std::uint64_t header_count(text_lines& lines, std::string_view word, const char* what) {
    std::int64_t value = 0;
    if (!parse_integer(word, value) || value < 0)
        lines.fail(file_problem::malformed, std::string("bad ") + what + " " + quoted(word));
    return static_cast<std::uint64_t>(value);
}

}  // namespace

// Each stage settles how the next is read: the keyword gives the width of a vertex row, and the
// counts say how many rows of each kind follow. Code after a failure call relies on that call
// having thrown.
mesh_data read_off(byte_window& bytes, read_progress& progress) {
    text_lines lines(bytes, after_byte_order_mark(bytes), 1, true, progress);
    std::string_view word;
    off_keyword keyword;
    if (!lines.next_nonblank_line())
        fail_read(file_problem::malformed, "not an OFF file (it holds only comments and blank lines)");
    lines.next_word(word);
    if (!read_keyword(word, keyword))
        lines.fail(file_problem::malformed, "not an OFF file: it begins with " + quoted(word) +
                                                ", not OFF (or COFF, NOFF, CNOFF, STOFF, nOFF, ...)");
    if (keyword.homogeneous)
        lines.fail(file_problem::malformed, "4OFF files (homogeneous coordinates) are not read");
    if (keyword.dimension) {
        // Compared as text, so "3.0" or "03" is refused too.
        const std::string_view dimension = header_word(lines, "the dimension");
        if (dimension != "3")
            lines.fail(file_problem::malformed, "the dimension is " + quoted(dimension) +
                                                    "; floodsum reads meshes of dimension 3");
    }
    // The counts may follow on the same line or start a later one: "OFF 8 6 12" reads the same as
    // "OFF" with "8 6 12" below it.
    std::string_view first = header_word(lines, "the counts");
    if (first == "BINARY") lines.fail(file_problem::malformed, "binary OFF files are not read");
    const std::uint64_t n = header_count(lines, first, "vertex count");
    std::string_view second;
    // Unlike the first count, this one must be on the current line, hence next_word and not
    // header_word.
    if (!lines.next_word(second))
        lines.fail(file_problem::malformed, "expected the counts of vertices, faces and edges on one line");
    const std::uint64_t m = header_count(lines, second, "face count");
    // The edge count may be left out, but if present it must still be a non-negative integer.
    if (lines.next_word(word)) header_count(lines, word, "edge count");  // not used
    if (!lines.line_done()) lines.fail(file_problem::malformed, "more than three counts");
    // Checked before any row is read, so that every index below n fits the std::int32_t corners
    // further down. The message names the larger of the two counts.
    if (n > max_mesh_count || m > max_mesh_count)
        lines.fail(file_problem::too_large, "the header declares " + std::to_string(n > m ? n : m) +
                                                (n > m ? " vertices" : " faces") +
                                                ", more than 2147483647, the most floodsum can index");

    // The values of a vertex row: x y z, a normal, a colour of 3 or 4
    // values, texture coordinates.
    const std::uint64_t plain = 3 + (keyword.normal ? 3 : 0) + (keyword.texture ? 2 : 0);
    // A COFF row has plain = 3, so 6 or 7 values; an STCNOFF row has plain = 8, so 11 or 12.
    // Without a colour, least and most are equal and the row length is exact.
    const std::uint64_t most = plain + (keyword.colour ? 4 : 0);
    const std::uint64_t least = keyword.colour ? plain + 3 : plain;

    // The space reserved is capped by what the input could hold, not by what its header claims:
    // with 600 bytes and a declared 2000000000 vertices, room for 100 is asked for.
    mesh_builder mesh;
    // Rows of at least "0 0 0\n" and "3 0 1 2\n".
    mesh.reserve(n < bytes.size() / 6 ? n : bytes.size() / 6, m < bytes.size() / 8 ? m : bytes.size() / 8);
    for (std::uint64_t v = 0; v < n; ++v) {
        if (!lines.next_nonblank_line())
            fail_read(file_problem::truncated, "the file ends after line " + std::to_string(lines.number()) +
                                                   ", before vertex " + std::to_string(v + 1) + " of " +
                                                   std::to_string(n));
        double xyz[3] = {0.0, 0.0, 0.0};
        // The result counts the whole row, while xyz has room for the position alone; normals,
        // colours and texture values are counted and dropped.
        const std::uint64_t values = read_numbers(lines, xyz);
        if (values < least || values > most)
            lines.fail(file_problem::malformed,
                       "vertex " + std::to_string(v + 1) + " of " + std::to_string(n) + " has " +
                           count_of(values, "value", "values") + "; a vertex of this file has " +
                           std::to_string(least) + (least == most ? "" : " or " + std::to_string(most)));
        mesh.add_vertex(xyz[0], xyz[1], xyz[2]);
    }

    std::vector<std::int32_t> corners;
    for (std::uint64_t f = 0; f < m; ++f) {
        if (!lines.next_nonblank_line())
            fail_read(file_problem::truncated, "the file ends after line " + std::to_string(lines.number()) +
                                                   ", before face " + std::to_string(f + 1) + " of " +
                                                   std::to_string(m));
        const std::string face = "face " + std::to_string(f + 1) + " of " + std::to_string(m);
        lines.next_word(word);
        std::int64_t k = 0;
        if (!parse_integer(word, k) || k < 0)
            lines.fail(file_problem::malformed, face + ": bad corner count " + quoted(word));
        corners.clear();
        // k is never used to reserve memory, so a row that claims 1000000000 corners but holds
        // three fails at i = 3. A k of 0, 1 or 2 is accepted.
        for (std::int64_t i = 0; i < k; ++i) {
            std::int64_t corner = 0;
            if (!lines.next_word(word))
                lines.fail(file_problem::malformed, face + " ends after " + std::to_string(i) + " of its " +
                                                        std::to_string(k) + " corners");
            if (!parse_integer(word, corner)) lines.fail(file_problem::malformed, face + ": bad corner " + quoted(word));
            // All n vertices are already read here, so each corner can be checked at once against
            // n.
            if (corner < 0 || static_cast<std::uint64_t>(corner) >= n)
                lines.fail(file_problem::malformed, face + " names vertex " + std::to_string(corner) +
                                                        ", but there are only " +
                                                        count_of(n, "vertex", "vertices") + " (numbered from 0)");
            corners.push_back(static_cast<std::int32_t>(corner));
        }
        // A colour may follow: an index into a colour map, or 3 or 4 values.
        double colour[3];
        // Reads the rest of the row and uses only how many values there were; anything from none
        // to 4 passes. In "3 0 1 2 255 0 0" three values remain after the corners.
        if (read_numbers(lines, colour) > 4)
            lines.fail(file_problem::malformed, face + " has more values than its " +
                                                    count_of(static_cast<std::uint64_t>(k), "corner", "corners") +
                                                    " and a colour");
        mesh.add_face(corners.data(), corners.size());
    }
    // Blank and comment lines after the last face are skipped; any other line means the header's
    // counts are wrong.
    if (lines.next_nonblank_line())
        lines.fail(file_problem::malformed, "a row after the " + count_of(n, "vertex", "vertices") + " and " +
                                                count_of(m, "face", "faces") + " the header declares");
    return mesh.take();
}

}  // namespace floodsum
