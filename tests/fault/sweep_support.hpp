// What both allocation sweeps share: the meshes, a progress capture that
// allocates nothing, the process's thread count (thread_count.hpp),
// bit-exact comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/raw_mesh.hpp"
#include "thread_count.hpp"

namespace fault {

// Two noisy grids of side x side vertices (several hundred in all by
// default), with duplicate and degenerate triangles, special values and
// isolated vertices, so that every structure of the preparation and of the
// flood is built.
inline floodsum::testing::raw_mesh sweep_mesh(std::int32_t extra_isolated = 0,
                                             std::int32_t side = 16) {
    floodsum::testing::grid_options o;
    o.rows = side;
    o.cols = side;
    o.components = 2;
    o.isolated = 10 + extra_isolated;
    o.duplicate_triangles = 0.1;
    o.degenerate_triangles = 0.1;
    o.special_values = 0.02;
    return floodsum::testing::make_grid_mesh(o, 11);
}

// A stream buffer over a fixed array: writing to it never allocates, so the
// sweep's count of allocations is the code's own.
class fixed_buffer : public std::streambuf {
public:
    fixed_buffer() { setp(text_, text_ + sizeof text_); }
    std::string text() const { return std::string(pbase(), pptr()); }

private:
    char text_[4096];
};

// Sends std::cout to a fixed_buffer for as long as it lives.
class captured_cout {
public:
    captured_cout() : old_(std::cout.rdbuf(&buffer_)) {}
    ~captured_cout() { std::cout.rdbuf(old_); }
    captured_cout(const captured_cout&) = delete;
    captured_cout& operator=(const captured_cout&) = delete;
    std::string text() const { return buffer_.text(); }

private:
    fixed_buffer buffer_;
    std::streambuf* old_;
};

inline bool same_bits(const double* got, const std::vector<double>& want) {
    return want.empty() || std::memcmp(got, want.data(), want.size() * sizeof(double)) == 0;
}

// Bounds every sweep: far more allocations than any call here makes.
constexpr std::uint64_t sweep_limit = 1000000;

// A sweep ends when this many k in a row fail nothing: with threads the
// number of allocations of a call varies a little with the scheduling.
constexpr int clean_runs_to_stop = 64;

}  // namespace fault
