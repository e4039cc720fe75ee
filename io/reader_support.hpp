// What the four mesh readers share: the stop checks and progress of a read,
// the lines and words of a text file, numbers, the mesh being built, and
// the texts of their errors. Used by io/ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/mesh_file.hpp"
#include "util/uninitialised_vector.hpp"

namespace floodsum {

// The largest vertex or triangle count a mesh read here may have.
inline constexpr std::uint64_t max_mesh_count = 2147483647;

// The system's text for the errno value `error`.
std::string system_error_text(int error);

// Throws mesh_file_error(problem, message).
[[noreturn]] void fail_read(file_problem problem, const std::string& message);

// `word` as a message shows it: in single quotes, bytes outside printable
// ASCII written as \xNN, cut after 40 bytes.
std::string quoted(std::string_view word);

// "1 vertex", "2 vertices": `count` and the noun that agrees with it.
std::string count_of(std::uint64_t count, const char* one, const char* many);

// The stop checks and progress reports of one read: `at` is told the byte
// reached, and once more than a MiB has passed since the last report it
// polls the stop check (throwing stopped_error when it asks for a stop) and
// reports the share done, mapped onto [from, to] percent of the whole work.
class read_progress {
public:
    read_progress(const read_options& options, std::uint64_t total_bytes, double from, double to)
        : options_(options), total_(total_bytes), from_(from), to_(to) {}
    void at(std::uint64_t byte) {
        if (byte >= next_) report(byte);
    }

private:
    void report(std::uint64_t byte);

    const read_options& options_;
    std::uint64_t total_;
    double from_, to_;
    std::uint64_t next_ = 0;
};

// A decimal number that is the whole of `word`: a sign ('+' too), digits
// with or without a point, an exponent; or "nan", "inf" or "infinity" in
// any case, "nan" perhaps with a tag in parentheses as C allows (no
// hexadecimal form). It is rounded once, to the nearest value of the type
// asked for; values beyond its range become infinities. False for anything
// else.
bool parse_real(std::string_view word, double& value);
bool parse_real(std::string_view word, float& value);

// A whole decimal number that is all of `word`, with an optional sign, that
// fits in 64 bits. False for anything else.
bool parse_integer(std::string_view word, std::int64_t& value);

// The bytes of a file, or of a block of memory, as the readers see them: a
// window onto the file that moves forward as they go, so that a file is
// never held whole. Offsets count from the file's first byte.
class byte_window {
public:
    // The bytes of `bytes`, all at hand.
    explicit byte_window(std::string_view bytes) : memory_(bytes), size_(bytes.size()) {}
    // The bytes of `file` (read from its start; `size` is what its size
    // was found to be), read in blocks of `block` bytes (at least 1) as
    // they are asked for. A failed read throws mesh_file_error(cannot_read,
    // "cannot read it (<reason>)"). The file stays the caller's.
    byte_window(std::FILE* file, std::uint64_t size, std::size_t block = std::size_t{4} << 20)
        : size_(size), file_(file), block_(block > 0 ? block : 1) {}

    // The size the file was found to have (its end may come sooner or
    // later if it changes while it is read).
    std::uint64_t size() const { return size_; }

    // The bytes at hand from `at` on: at least `count` of them, or fewer
    // when the file ends before; empty at or past its end. The view holds
    // until the next call of from() or release(). Throws std::logic_error
    // (a fault of the reader's) for bytes before the last release() that
    // are gone.
    std::string_view from(std::uint64_t at, std::size_t count) {
        if (file_ == nullptr) return at >= size_ ? std::string_view() : memory_.substr(static_cast<std::size_t>(at));
        if (at < start_) throw std::logic_error("byte_window: bytes asked for after their release");
        if (at + count > start_ + buffer_.size() && !ended_) fill(at, count);
        const std::uint64_t end = start_ + buffer_.size();
        return at >= end ? std::string_view()
                         : std::string_view(buffer_.data() + (at - start_), static_cast<std::size_t>(end - at));
    }
    // The bytes before `at` are needed no more.
    void release(std::uint64_t at) {
        if (at > released_) released_ = at;
    }

private:
    void fill(std::uint64_t at, std::size_t count);

    std::string_view memory_;
    std::uint64_t size_;
    std::FILE* file_ = nullptr;
    std::size_t block_ = 0;
    uninitialised_vector<char> buffer_;  // the file's bytes [start_, start_ + buffer_.size())
    std::uint64_t start_ = 0;
    std::uint64_t released_ = 0;
    bool ended_ = false;         // whether the file's end has been read
};

// The lines of a text, one at a time, numbered from 1, each cut into words
// at spaces, tabs and carriage returns. With `comments`, '#' and what
// follows it on its line are no words.
class text_lines {
public:
    // The lines from byte `start` of `bytes` on, the first numbered
    // `first_line`; `progress` is told of each line's start. The lines
    // before the current one are released.
    text_lines(byte_window& bytes, std::uint64_t start, std::uint64_t first_line, bool comments,
               read_progress& progress)
        : bytes_(bytes), comments_(comments), progress_(progress), number_(first_line - 1), next_(start) {}

    // Moves to the next line; false, at no line, when the text has no more.
    bool next_line();
    // Moves to the next line that holds a word; false when none is left.
    bool next_nonblank_line();
    // The next word of the current line; false at its end. The word holds
    // until the next line is read.
    bool next_word(std::string_view& word);
    // True when the current line holds no more words.
    bool line_done();
    // The current line's number (the last line's at the end of the text).
    std::uint64_t number() const { return number_; }
    // The byte after the current line and its line feed.
    std::uint64_t after_line() const { return next_; }
    // Throws mesh_file_error(problem, "line <number>: <message>").
    [[noreturn]] void fail(file_problem problem, const std::string& message) const;

private:
    byte_window& bytes_;
    bool comments_;
    read_progress& progress_;
    std::uint64_t number_;
    std::uint64_t next_;      // where the next line begins
    std::string_view line_;   // the current line's words and spaces (up to its '#')
    std::size_t at_ = 0;      // the cursor in it
};

// Reads the rest of the current line as numbers (parse_real), the first
// three into xyz (the others left as they are), and returns how many there
// were. Fails with "line <n>: bad number '<word>'" at a word that is none.
std::uint64_t read_numbers(text_lines& lines, double xyz[3]);

// The byte offset just past a UTF-8 byte order mark at the start of
// `bytes` (0 when there is none). Throws mesh_file_error for the marks of
// UTF-16 and UTF-32 text, which no reader here reads.
std::uint64_t after_byte_order_mark(byte_window& bytes);

// The mesh a reader builds: vertices as they come, faces split into fans.
class mesh_builder {
public:
    // Room for that many vertices and triangles, so that a file whose
    // counts are known fills its arrays without growing them. The caller
    // bounds both by what the file's size can hold.
    void reserve(std::uint64_t vertices, std::uint64_t triangles);
    // The vertex `v`'s x, y and z.
    const double* vertex(std::size_t v) const { return mesh_.vertices.data() + 3 * v; }
    // Fails with too_large once the vertices would pass max_mesh_count.
    void add_vertex(double x, double y, double z) {
        if (mesh_.vertices.size() >= 3 * max_mesh_count) too_many("vertices");
        mesh_.vertices.push_back(x);
        mesh_.vertices.push_back(y);
        mesh_.vertices.push_back(z);
    }
    // Adds the fan of a face whose k corners, checked, are corners[0..k):
    // (c0, c1, c2), (c0, c2, c3), ...; nothing for k < 3. Fails with
    // too_large once the triangles would pass max_mesh_count.
    void add_face(const std::int32_t* corners, std::size_t k);
    std::uint64_t vertex_count() const { return mesh_.vertices.size() / 3; }
    // The mesh, its arrays no larger than they need to be.
    mesh_data take();

private:
    [[noreturn]] static void too_many(const char* what);
    mesh_data mesh_;
};

// The mesh in `bytes` as a file of `format`: read_mesh on a window, with its
// read's progress. Throws as read_mesh does.
mesh_data read_window(byte_window& bytes, mesh_format format, read_progress& progress);

// The readers of the four formats, as read_window calls them, each on the
// whole file (not empty) and with its read's progress.
mesh_data read_ply(byte_window& bytes, read_progress& progress);
mesh_data read_off(byte_window& bytes, read_progress& progress);
mesh_data read_obj(byte_window& bytes, read_progress& progress);
mesh_data read_stl(byte_window& bytes, read_progress& progress);

}  // namespace floodsum
