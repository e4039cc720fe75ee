#include "patch_areas.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <stdexcept>

#include "mesh/workers.hpp"

namespace floodsum {

namespace {

std::vector<point> copy_columns(const double* data, std::int32_t n) {
    std::vector<point> points(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = point{data[3 * i], data[3 * i + 1], data[3 * i + 2]};
    return points;
}

// (value - 1.0) truncated toward zero, or -1 when the difference is not a
// number or lies outside the 32-bit range; -1 names no vertex, so every
// unusable corner fails in add_triangles like a plain out-of-range one.
std::int32_t corner_index(double value) {
    const double zero_based = value - 1.0;
    if (!(zero_based > -2147483649.0 && zero_based < 2147483648.0)) return -1;
    return static_cast<std::int32_t>(zero_based);
}

// One worker's flood. The visited flags are bits, cleared after each seed
// through the lists of what the seed touched, so a seed costs what its patch
// costs and never the size of the mesh.
class flood_worker {
public:
    explicit flood_worker(std::size_t n) : flags_((n + 63) / 64, 0) {}

    double patch_sum(const patch_input& input, const double* area, double dot_thresh,
                     double r2, std::int32_t s) {
        const point* position = input.positions.data();
        const point* normal = input.normals.data();
        const std::uint64_t* offsets = input.rings.offsets.data();
        const std::int32_t* neighbours = input.rings.neighbours.data();
        const point ps = position[s];
        const point ns = normal[s];

        admitted_.clear();
        rejected_.clear();
        admitted_.push_back(s);
        set_flag(s);
        double sum = 0.0;
        // admitted_ doubles as the FIFO: each vertex enters it once, and
        // `head` is its front.
        for (std::size_t head = 0; head < admitted_.size(); ++head) {
            const std::int32_t v = admitted_[head];
            sum = area[v] + sum;
            for (std::uint64_t k = offsets[v]; k < offsets[v + 1]; ++k) {
                const std::int32_t w = neighbours[k];
                if (!set_flag(w)) continue;
                const double dx = ps.x - position[w].x;
                const double dy = ps.y - position[w].y;
                const double dz = ps.z - position[w].z;
                const double d2 = (dx * dx + dy * dy) + dz * dz;
                const double dot = (normal[w].y * ns.y + normal[w].x * ns.x) + normal[w].z * ns.z;
                if (!(d2 > r2) && dot > dot_thresh)
                    admitted_.push_back(w);
                else
                    rejected_.push_back(w);
            }
        }
        for (const std::int32_t v : admitted_) clear_flag(v);
        for (const std::int32_t v : rejected_) clear_flag(v);
        return sum;
    }

private:
    // Sets the flag of v; true when it was clear.
    bool set_flag(std::int32_t v) {
        std::uint64_t& word = flags_[static_cast<std::size_t>(v) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (v & 63);
        const bool was_clear = (word & bit) == 0;
        word |= bit;
        return was_clear;
    }
    void clear_flag(std::int32_t v) {
        flags_[static_cast<std::size_t>(v) >> 6] &= ~(std::uint64_t{1} << (v & 63));
    }

    std::vector<std::uint64_t> flags_;
    std::vector<std::int32_t> admitted_;
    std::vector<std::int32_t> rejected_;
};

// Writes the progress lines of seeds [next_, until) in order.
class progress_writer {
public:
    explicit progress_writer(std::int64_t n) : n_(n) {}
    void write_until(std::int64_t until) {
        for (; next_ < until && next_ < n_; next_ += 1000)
            std::cout << static_cast<double>(next_) * 100.0 / static_cast<double>(n_) << "%"
                      << std::endl;
    }

private:
    std::int64_t n_;
    std::int64_t next_ = 0;
};

// Below this many seeds per worker, starting a thread costs more than it saves.
constexpr std::int64_t min_seeds_per_worker = 256;

}  // namespace

patch_input prepare_patch_input(const double* vertex_data, std::int32_t n,
                                const double* triangle_data, std::int32_t m,
                                const double* normal_data, unsigned threads) {
    n = std::max<std::int32_t>(n, 0);
    m = std::max<std::int32_t>(m, 0);
    patch_input input;
    input.positions = copy_columns(vertex_data, n);
    input.normals = copy_columns(normal_data, n);
    input.mesh.set_vertices(input.positions);
    {
        std::vector<std::int32_t> corners(3 * static_cast<std::size_t>(m));
        for (std::size_t k = 0; k < corners.size(); ++k) corners[k] = corner_index(triangle_data[k]);
        input.mesh.add_triangles(corners, threads);
    }
    input.rings = input.mesh.build_ring_table(threads);
    return input;
}

void compute_patch_areas(const patch_input& input, const double* area_data,
                         double dot_thresh, double max_dist, double* out,
                         unsigned threads, std::int32_t chunk_seeds) {
    const std::int64_t n = static_cast<std::int64_t>(input.positions.size());
    if (input.normals.size() != input.positions.size() ||
        input.rings.offsets.size() != input.positions.size() + 1)
        throw std::invalid_argument(
            "compute_patch_areas(): positions, normals and rings differ in size.");

    const double r2 = max_dist * max_dist;
    std::fill(out, out + n, 0.0);
    progress_writer progress(n);

    // An explicit chunk size starts a worker for every chunk, up to `threads`;
    // otherwise calls too small to gain from threads start none.
    const std::int64_t useful = chunk_seeds > 0 ? (n + chunk_seeds - 1) / chunk_seeds
                                                : n / min_seeds_per_worker;
    const std::int64_t workers = worker_count(threads, static_cast<std::uint64_t>(useful));
    if (workers == 1) {
        flood_worker worker(static_cast<std::size_t>(n));
        for (std::int64_t s = 0; s < n; ++s) {
            progress.write_until(s + 1);
            out[s] = worker.patch_sum(input, area_data, dot_thresh, r2,
                                      static_cast<std::int32_t>(s));
        }
        return;
    }

    // Seeds are claimed in chunks from one counter; each out[s] is written by
    // the one worker that claimed s. The calling thread works too, and between
    // its chunks writes the progress lines of every seed claimed so far.
    const std::int64_t chunk =
        chunk_seeds > 0 ? chunk_seeds
                        : std::clamp<std::int64_t>(n / (workers * 16), 1, 256);
    std::atomic<std::int64_t> next_seed{0};
    std::atomic<bool> failed{false};
    run_workers(static_cast<unsigned>(workers), [&](unsigned index) {
        const bool calling_thread = index == 0;
        flood_worker worker(static_cast<std::size_t>(n));
        while (!failed.load(std::memory_order_relaxed)) {
            const std::int64_t begin = next_seed.fetch_add(chunk);
            if (begin >= n) break;
            const std::int64_t end = std::min(begin + chunk, n);
            if (calling_thread) progress.write_until(next_seed.load());
            for (std::int64_t s = begin; s < end; ++s)
                out[s] = worker.patch_sum(input, area_data, dot_thresh, r2,
                                          static_cast<std::int32_t>(s));
        }
        if (calling_thread && !failed.load()) progress.write_until(n);
    }, failed);
}

}  // namespace floodsum
