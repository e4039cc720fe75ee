/*
 * Does the low-level work under the mesh readers: a moving buffer over the file, the lines and
 * words cut from it, number parsing, progress and stop checks, and the growing mesh arrays.
 * text_lines tells byte_window how far it has got, asks for more bytes until a line feed turns up,
 * and hands out words that are views into the buffer, so they hold only until the next line is
 * read. Number parsers answer false and leave the error text to the caller, while failed reads and
 * passed size limits throw from here.
 */
#include "io/reader_support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#include "third_party/fast_float/fast_float.h"
#include "util/errors.hpp"

namespace floodsum {

void fail_read(file_problem problem, const std::string& message) {
    throw mesh_file_error(problem, message);
}

std::string quoted(std::string_view word) {
    // Counts bytes of the word, not of the text: an escaped byte takes four characters, so 40 of
    // them show as 160.
    constexpr std::size_t shown = 40;
    std::string text = "'";
    for (std::size_t i = 0; i < word.size() && i < shown; ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        // The backslash is escaped as well, so a \x in a message always stands for an escaped byte
        // and not for text in the file.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    if (word.size() > shown) text += "...";
    return text + "'";
}

std::string count_of(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void read_progress::report(std::uint64_t byte) {
    constexpr std::uint64_t step = std::uint64_t{1} << 20;
    // Counted from the byte reached, not from a fixed grid: a report at byte 0 sets the next at
    // 1048576, and a jump far ahead gives one report.
    next_ = byte + step;
    if (options_.stop_requested && options_.stop_requested()) throw stopped_error();
    if (options_.progress) {
        // The byte is held to the total because a file may grow while it is read, and an empty
        // total counts as done, which avoids dividing by 0.
        const double share = total_ == 0 ? 1.0 : static_cast<double>(std::min(byte, total_)) /
                                                      static_cast<double>(total_);
        options_.progress(from_ + (to_ - from_) * share);
    }
}

namespace {

// The word without one leading '+' before a digit, a point or a letter
// (fast_float takes no '+'; strtod does, and writers use it).
std::string_view without_plus(std::string_view word) {
    // A '+' before another sign is kept, so "+-5" is refused and not read as -5; a lone "+" stays
    // and fails too.
    if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
    return word;
}

template <class T>
bool parse_whole(std::string_view word, T& value) {
    word = without_plus(word);
    const char* const end = word.data() + word.size();
    const fast_float::from_chars_result result = fast_float::from_chars(word.data(), end, value);
    // The end pointer must match as well, since from_chars stops quietly at the first character it
    // cannot use: "1.5abc" would otherwise pass as 1.5.
    return result.ec == std::errc() && result.ptr == end && !word.empty();
}

// The bytes that separate words: space, tab, carriage return, vertical tab
// and form feed.
struct space_table {
    bool space[256] = {};
    constexpr space_table() {
        for (const char c : {' ', '\t', '\r', '\v', '\f'}) space[static_cast<unsigned char>(c)] = true;
    }
};
constexpr space_table spaces;

// The cast matters where char is signed: a byte above 0x7f would otherwise be a negative index.
bool is_space(char c) { return spaces.space[static_cast<unsigned char>(c)]; }

}  // namespace

bool parse_real(std::string_view word, double& value) { return parse_whole(word, value); }
bool parse_real(std::string_view word, float& value) { return parse_whole(word, value); }

bool parse_integer(std::string_view word, std::int64_t& value) {
    std::size_t i = 0;
    const bool negative = !word.empty() && word[0] == '-';
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) i = 1;
    if (i == word.size()) return false;
    // Accumulated as a negative number, whose range holds INT64_MIN.
    std::int64_t sum = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < word.size(); ++i) {
        const char c = word[i];
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tests for overflow before the multiplication. With sum at -922337203685477580, a digit 8
        // passes and gives exactly INT64_MIN, while a 9 is refused.
        if (sum < (lowest + digit) / 10) return false;
        sum = sum * 10 - digit;
    }
    // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus sign must fail
    // before the negation below.
    if (!negative && sum == lowest) return false;
    value = negative ? sum : -sum;
    return true;
}

void byte_window::fill(std::uint64_t at, std::size_t count) {
    // What is released goes; the rest moves to the buffer's front.
    const std::uint64_t end = start_ + buffer_.size();
    // Held between start_ and the buffer's end, so the erase neither starts before the buffer nor
    // runs past it when the release went further than what was read.
    const std::uint64_t keep = std::min(std::max(released_, start_), end);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keep - start_));
    start_ = keep;
    const auto need = static_cast<std::size_t>(at + count - start_);
    while (buffer_.size() < need && !ended_) {
        const std::size_t old = buffer_.size();
        // Reads a whole block even when a few bytes are missing, and more than a block when a
        // single request is larger.
        const std::size_t want = std::max(block_, need - old);
        buffer_.resize(old + want);
        const std::size_t got = std::fread(buffer_.data() + old, 1, want, file_);
        // Saved at once, before resize or ferror could change errno.
        const int error = errno;
        buffer_.resize(old + got);
        // A short fread means either an error or the end of the file; ferror tells which, and only
        // the end sets ended_.
        if (got < want) {
            if (std::ferror(file_))
                throw mesh_file_error(file_problem::cannot_read,
                                      "cannot read it (" + system_error_text(error) + ")", error);
            ended_ = true;
        }
    }
}

bool text_lines::next_line() {
    // Lets go of the line before this one, so words taken from it must not be used any more.
    bytes_.release(next_);
    std::string_view rest = bytes_.from(next_, 1);
    line_ = std::string_view();
    at_ = 0;
    if (rest.empty()) return false;
    progress_.at(next_);
    // The line feed, looked for in more of the file until it is found or
    // the file ends; each byte is looked at once.
    std::size_t length = 0;
    bool fed = false;
    while (true) {
        const void* feed = std::memchr(rest.data() + length, '\n', rest.size() - length);
        if (feed != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(feed) - rest.data());
            fed = true;
            break;
        }
        length = rest.size();
        // Each call may move the bytes: only the latest view holds.
        const std::string_view more = bytes_.from(next_, rest.size() + 1);
        const bool grew = more.size() > rest.size();
        rest = more;
        if (!grew) break;
    }
    line_ = rest.substr(0, length);
    // Steps over the line feed only if there was one, so next_ does not pass the end of the file.
    next_ += length + (fed ? 1 : 0);
    ++number_;
    if (comments_) line_ = line_.substr(0, line_.find('#'));
    return true;
}

bool text_lines::next_nonblank_line() {
    // line_done moves the cursor over leading spaces but takes no word, so the caller still gets
    // the line's first one.
    while (next_line())
        if (!line_done()) return true;
    return false;
}

bool text_lines::next_word(std::string_view& word) {
    while (at_ < line_.size() && is_space(line_[at_])) ++at_;
    if (at_ == line_.size()) return false;
    const std::size_t begin = at_;
    while (at_ < line_.size() && !is_space(line_[at_])) ++at_;
    word = line_.substr(begin, at_ - begin);
    return true;
}

// Also skips the spaces at the cursor, so trailing blanks or a carriage return do not count as
// more words.
bool text_lines::line_done() {
    while (at_ < line_.size() && is_space(line_[at_])) ++at_;
    return at_ == line_.size();
}

void text_lines::fail(file_problem problem, const std::string& message) const {
    fail_read(problem, "line " + std::to_string(number_) + ": " + message);
}

std::uint64_t read_numbers(text_lines& lines, double xyz[3]) {
    std::uint64_t count = 0;
    std::string_view word;
    while (lines.next_word(word)) {
        double value = 0.0;
        if (!parse_real(word, value)) lines.fail(file_problem::malformed, "bad number " + quoted(word));
        // Further numbers are still parsed, so a bad one fails, and still counted, so the caller
        // can tell 3 from 4.
        if (count < 3) xyz[count] = value;
        ++count;
    }
    return count;
}

std::uint64_t after_byte_order_mark(byte_window& bytes) {
    const std::string_view text = bytes.from(0, 4);
    const auto starts = [&text](std::string_view mark) { return text.substr(0, mark.size()) == mark; };
    if (starts("\xef\xbb\xbf")) return 3;
    // UTF-32 must be tested before UTF-16: its little-endian mark FF FE 00 00 begins with UTF-16's
    // FF FE. The lengths are given because the marks hold zero bytes.
    if (starts(std::string_view("\xff\xfe\0\0", 4)) || starts(std::string_view("\0\0\xfe\xff", 4)))
        fail_read(file_problem::malformed, "the file is UTF-32 text, which floodsum does not read");
    if (starts("\xff\xfe") || starts("\xfe\xff"))
        fail_read(file_problem::malformed, "the file is UTF-16 text, which floodsum does not read");
    return 0;
}

void mesh_builder::reserve(std::uint64_t vertices, std::uint64_t triangles) {
    // The count is capped before it is multiplied by 3, so a huge one cannot overflow.
    mesh_.vertices.reserve(static_cast<std::size_t>(3 * std::min(vertices, max_mesh_count)));
    mesh_.triangles.reserve(static_cast<std::size_t>(3 * std::min(triangles, max_mesh_count)));
}

void mesh_builder::add_face(const std::int32_t* corners, std::size_t k) {
    if (k < 3) return;
    // k corners make k - 2 triangles. The test comes before the first push, so a face is added
    // whole or not at all, and k < 3 has returned already, so k - 2 cannot wrap.
    if (mesh_.triangles.size() / 3 + (k - 2) > max_mesh_count) too_many("triangles");
    for (std::size_t i = 1; i + 1 < k; ++i) {
        mesh_.triangles.push_back(corners[0]);
        mesh_.triangles.push_back(corners[i]);
        mesh_.triangles.push_back(corners[i + 1]);
    }
}

mesh_data mesh_builder::take() {
    // Arrays grown past their size by more than an eighth are copied to
    // their size, so that the mesh holds no more than it needs.
    const auto fit = [](auto& values) {
        // With 800 values, a capacity of 1000 leaves 200 spare, more than 100, and is shrunk; a
        // capacity of 900 is kept.
        if (values.capacity() - values.size() > values.size() / 8) values.shrink_to_fit();
    };
    fit(mesh_.vertices);
    fit(mesh_.triangles);
    // The move is spelled out because a member, unlike a local variable, would be copied on
    // return. The builder is left without its mesh, so this is the last call on it.
    return std::move(mesh_);
}

void mesh_builder::too_many(const char* what) {
    fail_read(file_problem::too_large, std::string("the mesh has more than 2147483647 ") + what +
                                           ", the most floodsum can index");
}

}  // namespace floodsum
