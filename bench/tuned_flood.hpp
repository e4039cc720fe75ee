// The whole call written plainly but with the usual care, on one thread: the
// strong baseline the benchmarks hold compute_patch_areas against. The
// 1-rings are built once, as one block, straight from the corner array; a
// seed's visited marks are stamps compared with the seed's own number, so
// nothing is cleared between seeds; the caller's column-major arrays are
// read where they are; the distance is tested before the normal is read.
// Its sums, their order of addition, its corner conversion, its error and
// its progress lines are those of the plain reference flood.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/raw_mesh.hpp"

namespace floodsum::bench {

// The 1-rings of all vertices: the neighbours of v are
// neighbours[offsets[v] .. offsets[v + 1]), ascending, without repeats and
// without v, exactly what the mesh's get_vertex_ring(v, 1, ...) lists.
struct tuned_rings {
    std::vector<std::size_t> offsets;  // n + 1
    std::vector<std::int32_t> neighbours;
};

// The zero-based vertex a one-based corner value names: (value - 1.0)
// truncated toward zero, as the mesh's construction takes it. Throws
// std::out_of_range("invalid vector<T> subscript") when that is no vertex of
// the n (NaN, infinite, or outside 0..n-1).
inline std::int32_t tuned_corner(double value, std::int32_t n) {
    const double whole = std::trunc(value - 1.0);
    if (!(whole >= 0.0 && whole < static_cast<double>(n)))
        throw std::out_of_range("invalid vector<T> subscript");
    return static_cast<std::int32_t>(whole);
}

// The 1-rings of `raw`: every triangle adds each of its corners to the row
// of each other corner that names another vertex, then every row is sorted
// and its repeats dropped. Time O(M) plus the row sorts; memory 6 entries
// per triangle while it works. A count of triangles below zero is none.
// Throws std::out_of_range("invalid vector<T> subscript") when a corner
// names no vertex, std::invalid_argument when an array of `raw` is shorter
// than its counts say or n is negative, std::bad_alloc when memory runs out.
inline tuned_rings tuned_prepare(const testing::raw_mesh& raw) {
    if (raw.n < 0) throw std::invalid_argument("tuned_prepare: negative vertex count");
    const std::size_t n = static_cast<std::size_t>(raw.n);
    const std::size_t m = static_cast<std::size_t>(std::max(raw.m, 0));
    if (raw.vertices.size() < 3 * n || raw.normals.size() < 3 * n || raw.areas.size() < n ||
        raw.triangles.size() < 3 * m)
        throw std::invalid_argument("tuned_prepare: an array is shorter than its count");

    std::vector<std::int32_t> corners(3 * m);
    for (std::size_t i = 0; i < corners.size(); ++i)
        corners[i] = tuned_corner(raw.triangles[i], raw.n);

    // Row sizes before the repeats go, then each row's end as its fill cursor.
    tuned_rings rings;
    rings.offsets.assign(n + 1, 0);
    auto for_each_pair = [&](auto&& add) {
        for (std::size_t t = 0; t < corners.size(); t += 3)
            for (std::size_t i = t; i < t + 3; ++i)
                for (std::size_t j = t; j < t + 3; ++j)
                    if (corners[j] != corners[i]) add(corners[i], corners[j]);
    };
    for_each_pair([&](std::int32_t v, std::int32_t) { ++rings.offsets[v + 1]; });
    for (std::size_t v = 0; v < n; ++v) rings.offsets[v + 1] += rings.offsets[v];
    rings.neighbours.resize(rings.offsets[n]);
    std::vector<std::size_t> cursor(rings.offsets.begin(), rings.offsets.end() - 1);
    for_each_pair([&](std::int32_t v, std::int32_t w) { rings.neighbours[cursor[v]++] = w; });

    // Sort each row and pack it, without repeats, behind the previous one.
    std::size_t packed = 0;
    for (std::size_t v = 0; v < n; ++v) {
        const auto first = rings.neighbours.begin() + static_cast<std::ptrdiff_t>(rings.offsets[v]);
        const auto last = rings.neighbours.begin() + static_cast<std::ptrdiff_t>(rings.offsets[v + 1]);
        std::sort(first, last);
        rings.offsets[v] = packed;
        const auto end = std::unique(first, last);
        for (auto w = first; w != end; ++w) rings.neighbours[packed++] = *w;
    }
    rings.offsets[n] = packed;
    rings.neighbours.resize(packed);
    rings.neighbours.shrink_to_fit();
    return rings;
}

// Throws std::invalid_argument unless `rings` and the arrays of `raw` are
// of one mesh of n >= 0 vertices.
inline void tuned_check(const testing::raw_mesh& raw, const tuned_rings& rings, const char* who) {
    const std::size_t count = static_cast<std::size_t>(std::max(raw.n, 0));
    if (raw.n < 0 || raw.vertices.size() < 3 * count || raw.normals.size() < 3 * count ||
        raw.areas.size() < count || rings.offsets.size() != count + 1 ||
        rings.offsets[count] != rings.neighbours.size())
        throw std::invalid_argument(std::string(who) + ": the rings or arrays are not of this mesh");
}

// One thread's flood of seeds [begin, end) of a checked mesh into
// out[begin .. end): `stamp` (n entries, never holding a stamp above
// begin) and `queue` are the thread's own and kept for its next range.
inline void tuned_flood_seeds(const testing::raw_mesh& raw, const tuned_rings& rings,
                              double dot_thresh, double r2, std::int32_t begin, std::int32_t end,
                              std::vector<std::uint32_t>& stamp, std::vector<std::int32_t>& queue,
                              double* out) {
    const double* const p = raw.vertices.data();
    const double* const q = raw.normals.data();
    const double* const area = raw.areas.data();
    const std::size_t* const offsets = rings.offsets.data();
    const std::int32_t* const neighbours = rings.neighbours.data();
    for (std::int32_t s = begin; s < end; ++s) {
        // Vertex w is visited by seed s when stamp[w] == s + 1; n < 2^31,
        // so the stamps never wrap and none is ever cleared.
        const std::uint32_t visited = static_cast<std::uint32_t>(s) + 1;
        const double* const ps = p + 3 * static_cast<std::size_t>(s);
        const double* const ns = q + 3 * static_cast<std::size_t>(s);
        queue.clear();
        queue.push_back(s);
        stamp[s] = visited;
        double sum = +0.0;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t v = queue[head];
            sum = area[v] + sum;
            for (std::size_t e = offsets[v]; e < offsets[v + 1]; ++e) {
                const std::int32_t w = neighbours[e];
                if (stamp[w] == visited) continue;
                stamp[w] = visited;
                const double* const pw = p + 3 * static_cast<std::size_t>(w);
                const double dx = ps[0] - pw[0], dy = ps[1] - pw[1], dz = ps[2] - pw[2];
                const double d2 = (dx * dx + dy * dy) + dz * dz;
                if (d2 > r2) continue;
                const double* const nw = q + 3 * static_cast<std::size_t>(w);
                const double dot = (nw[1] * ns[1] + nw[0] * ns[0]) + nw[2] * ns[2];
                if (dot > dot_thresh) queue.push_back(w);
            }
        }
        out[static_cast<std::size_t>(s)] = sum;
    }
}

// The patch sum of every seed of `raw` over the rings `rings` that
// tuned_prepare(raw) made: out[s] is the seed's area plus the areas of the
// vertices its flood admits, added in breadth-first order, neighbours in
// ascending order, under the reference's gates (distance squared not above
// max_dist squared, then the normals' dot product above dot_thresh, both
// against the seed). Writes the progress line "<s * 100 / n>%" to
// `progress`, when given, before every 1000th seed. Time: the ring entries
// of the admitted vertices; memory: a stamp per vertex and a queue.
// Throws std::invalid_argument when `rings` or an array of `raw` does not
// have n vertices, std::bad_alloc when memory runs out.
inline std::vector<double> tuned_flood(const testing::raw_mesh& raw, const tuned_rings& rings,
                                       double dot_thresh, double max_dist,
                                       std::ostream* progress = nullptr) {
    tuned_check(raw, rings, "tuned_flood");
    const std::int32_t n = raw.n;
    std::vector<double> out(static_cast<std::size_t>(n), +0.0);
    std::vector<std::uint32_t> stamp(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t> queue;
    for (std::int32_t s = 0; s < n; s += 1000) {
        if (progress)
            *progress << static_cast<double>(s) * 100.0 / static_cast<double>(n) << "%"
                      << std::endl;
        tuned_flood_seeds(raw, rings, dot_thresh, max_dist * max_dist, s, std::min(n - s, 1000) + s,
                          stamp, queue, out.data());
    }
    return out;
}

// The sums of tuned_flood, without progress lines, on `threads` threads
// started for the call (std::thread, as a plain parallel loop would):
// each claims chunks of 256 seeds from a shared counter and has a stamp
// per vertex of its own. The plain kernel's own scaling, against which a
// call on as many threads is compared. Throws what tuned_flood throws.
inline std::vector<double> tuned_flood_threads(const testing::raw_mesh& raw,
                                               const tuned_rings& rings, double dot_thresh,
                                               double max_dist, unsigned threads) {
    tuned_check(raw, rings, "tuned_flood_threads");
    const std::int32_t n = raw.n;
    constexpr std::int64_t chunk = 256;
    std::vector<double> out(static_cast<std::size_t>(n), +0.0);
    std::atomic<std::int64_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
        try {
            std::vector<std::uint32_t> stamp(static_cast<std::size_t>(n), 0);
            std::vector<std::int32_t> queue;
            for (std::int64_t s; (s = next.fetch_add(chunk)) < n;)
                tuned_flood_seeds(raw, rings, dot_thresh, max_dist * max_dist,
                                  static_cast<std::int32_t>(s),
                                  static_cast<std::int32_t>(std::min<std::int64_t>(n, s + chunk)),
                                  stamp, queue, out.data());
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
            next = n;
        }
    };
    std::vector<std::thread> started;
    for (unsigned t = 1; t < std::max(threads, 1u); ++t) started.emplace_back(work);
    work();
    for (std::thread& thread : started) thread.join();
    if (failure) std::rethrow_exception(failure);
    return out;
}

// tuned_prepare, then tuned_flood: the whole call. Throws what either throws;
// when preparation fails nothing is written to `progress`.
inline std::vector<double> tuned_patch_areas(const testing::raw_mesh& raw, double dot_thresh,
                                             double max_dist, std::ostream* progress = nullptr) {
    return tuned_flood(raw, tuned_prepare(raw), dot_thresh, max_dist, progress);
}

}  // namespace floodsum::bench
