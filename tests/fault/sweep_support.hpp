// What both allocation sweeps share: the meshes, a progress capture that
// allocates nothing, the process's thread count, bit-exact comparison.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_mesh.hpp"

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

// Threads of this process now, from /proc/self/status (0 if unreadable).
inline int thread_count() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int n = 0;
            status >> n;
            return n;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// The thread count once it has held still for 100 ms: threads joined just
// before still count for a moment after their join returns.
inline int steady_thread_count() {
    int now = thread_count();
    for (int still = 0; still < 100;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int next = thread_count();
        still = next == now ? still + 1 : 0;
        now = next;
    }
    return now;
}

// Waits up to ten seconds for the thread count to come back to `count`: the
// kernel drops a joined thread from it a moment after the join returns.
// Returns the count last seen.
inline int settled_thread_count(int count) {
    int now = thread_count();
    for (int i = 0; i < 10000 && now != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = thread_count();
    }
    return now;
}

inline bool same_bits(const double* got, const std::vector<double>& want) {
    return want.empty() || std::memcmp(got, want.data(), want.size() * sizeof(double)) == 0;
}

// Bounds every sweep: far more allocations than any call here makes.
constexpr std::uint64_t sweep_limit = 1000000;

// A sweep ends when this many k in a row fail nothing: with threads the
// number of allocations of a call varies a little with the scheduling.
constexpr int clean_runs_to_stop = 64;

}  // namespace fault
