// The flood of one seed, the inner loop of compute_patch_areas: a ring walk
// that marks what it meets, and the two gates applied in batches, in SIMD
// lanes where the processor has them. Every kernel gives every gate the same
// decision as the scalar expressions of patch/gates.hpp, so the sums keep
// their bits whichever one runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "patch/gates.hpp"
#include "util/parallel.hpp"

namespace floodsum {

// Three doubles that a new table leaves unwritten (unlike `point`, whose
// members start at zero), so that the workers filling the table are the
// first to touch its memory.
struct flood_point {
    double x, y, z;
};

// A vertex as the flood reads it: position, then normal (used as given,
// not normalised), in one record.
struct patch_vertex {
    flood_point position;
    flood_point normal;
};

// 1 when both gates pass, else 0, without a branch.
inline std::size_t passes_both_gates(double d2, double r2, double dot, double dot_thresh) {
    return std::size_t{passes_distance_gate(d2, r2)} & std::size_t{passes_normal_gate(dot, dot_thresh)};
}

// How the flood gates the neighbours it meets. `automatic` takes the one
// measured fastest among those the processor runs; the others exist so that
// tests and benchmarks can force each path.
enum class flood_kernel {
    automatic,
    scalar,  // each neighbour gated as it is met, any processor
    sse2,    // batches in two lanes of doubles (x86-64)
    avx,     // batches in four lanes of doubles (x86-64 with AVX, found at run time)
};

// The kernel's name as the benchmarks print it: "automatic", "scalar", ...
const char* flood_kernel_name(flood_kernel kernel);

// The kernels this build runs on this processor, `scalar` first; never
// `automatic`.
std::vector<flood_kernel> flood_kernels_here();

// Gates a batch: for i in [0, count), in order, appends candidates[i] to
// `admitted` when vertices[candidates[i]] passes both gates against `seed`
// (see patch/gates.hpp) under r2 = max_dist^2 and dot_thresh. Returns how
// many it appended; writes at most count entries (and may write, beyond
// those it keeps, up to count in all).
using gate_batch_function = std::size_t (*)(const patch_vertex* vertices, const patch_vertex& seed,
                                            double r2, double dot_thresh,
                                            const std::int32_t* candidates, std::size_t count,
                                            std::int32_t* admitted);

// The batch gate function of `kernel`; nullptr for `scalar`, which gates
// each neighbour as it meets it (automatic: the kernel automatic stands
// for here). Throws std::invalid_argument when `kernel` does not run here.
gate_batch_function gate_batch_for(flood_kernel kernel);

// One worker's flood over a ring table with offsets of type offset_type
// (the rings of v are neighbours[offsets[v] .. offsets[v + 1])).
//
// Each admitted vertex's ring is walked in order, and the neighbours not
// yet met are appended to the list of vertices met, their visited bits
// set. Unbatched, each is gated as it is met. Batched, the gates wait
// until the walk has expanded every vertex admitted so far (their records
// prefetched meanwhile); then the whole batch is gated at once by
// `gate_batch`, in the order met, and those that pass join the queue in
// that order. Both give the same breadth-first order: a gate depends only
// on the seed and the neighbour, never on the marks. The visited bits are
// cleared after each seed through the list of vertices met, so a seed
// costs what its patch costs and memory stays at a bit per vertex.
template <class offset_type, bool batched>
class flood_worker {
public:
    flood_worker(const patch_vertex* vertices, const offset_type* offsets,
                 const std::int32_t* neighbours, const double* area, std::size_t n,
                 double dot_thresh, double r2, gate_batch_function gate_batch,
                 const worker_pool& pool)
        : vertices_(vertices), offsets_(offsets), neighbours_(neighbours), area_(area),
          dot_thresh_(dot_thresh), r2_(r2), gate_batch_(gate_batch), pool_(pool), n_(n),
          flags_((n + 63) / 64, 0) {}

    // The patch sum of seed s; nullopt if the pool stopped meanwhile.
    std::optional<double> patch_sum(std::int32_t s) {
        // Locals, so that the stores below cannot make the compiler read
        // them again for every ring entry.
        const patch_vertex* const vertices = vertices_;
        const offset_type* const offsets = offsets_;
        const std::int32_t* const neighbours = neighbours_;
        const double* const area = area_;
        const double r2 = r2_, dot_thresh = dot_thresh_;
        std::uint64_t* const flags = flags_.data();
        const patch_vertex seed = vertices[s];

        // met_[0 .. met) lists every vertex flagged, in the order met;
        // met_[0 .. gated) of them have been gated. queue_[0 .. tail) holds
        // each admitted vertex in the order admitted, `head` being the
        // front of the FIFO.
        room_for(1);
        queue_[0] = s;
        met_[0] = s;
        flags[static_cast<std::size_t>(s) >> 6] |= std::uint64_t{1} << (s & 63);
        std::size_t head = 0, tail = 1, met = 1, gated = 1;
        std::size_t next_stop_check = stop_check_interval;
        double sum = 0.0;
        // One pass of the loop expands queue_[head .. layer_end), the
        // vertices admitted so far; its lists are made long enough first,
        // for every entry of those rings, so that nothing inside calls out.
        while (head < tail) {
            if (head >= next_stop_check) {
                next_stop_check = head + stop_check_interval;
                if (pool_.stopping()) {
                    clear_flags(met);
                    return std::nullopt;
                }
            }
            const std::size_t layer_end = tail;
            std::uint64_t entries = 0;
            for (std::size_t i = head; i < layer_end; ++i) {
                const std::int32_t v = queue_[i];
                entries += offsets[v + 1] - offsets[v];
            }
            // No vertex is met twice, so the list never needs more than n.
            room_for(static_cast<std::size_t>(std::min<std::uint64_t>(n_, met + entries)));
            // Pointers walk the rings and the ends of both lists, so that the
            // loop keeps everything it needs in registers.
            std::int32_t* const met_begin = met_.data();
            std::int32_t* const queue_begin = queue_.data();
            std::int32_t* met_end = met_begin + met;
            std::int32_t* queue_end = queue_begin + tail;
            for (; head < layer_end; ++head) {
                const std::int32_t v = queue_begin[head];
                sum = area[v] + sum;
                const std::int32_t* const ring_end = neighbours + offsets[v + 1];
                for (const std::int32_t* ring = neighbours + offsets[v]; ring != ring_end; ++ring) {
                    const std::int32_t w = *ring;
                    std::uint64_t& word = flags[static_cast<std::size_t>(w) >> 6];
                    const std::uint64_t bit = std::uint64_t{1} << (w & 63);
                    if (word & bit) continue;
                    word |= bit;
                    *met_end++ = w;
                    if constexpr (batched) {
                        prefetch(vertices + w);
                    } else {
                        const patch_vertex& pw = vertices[w];
                        const double d2 = squared_distance(seed.position, pw.position);
                        const double dot = normal_dot(pw.normal, seed.normal);
                        *queue_end = w;
                        queue_end += passes_both_gates(d2, r2, dot, dot_thresh);
                    }
                }
            }
            met = static_cast<std::size_t>(met_end - met_begin);
            tail = static_cast<std::size_t>(queue_end - queue_begin);
            if constexpr (batched)
                tail += gate_batch_(vertices, seed, r2, dot_thresh, met_begin + gated, met - gated,
                                    queue_begin + tail);
            gated = met;
        }
        clear_flags(met);
        return sum;
    }

private:
    // Dequeued vertices between two looks at the stop flag inside one seed
    // (looked at between passes).
    static constexpr std::size_t stop_check_interval = 4096;

    void clear_flags(std::size_t met) {
        for (std::size_t i = 0; i < met; ++i) {
            const std::int32_t v = met_[i];
            flags_[static_cast<std::size_t>(v) >> 6] &= ~(std::uint64_t{1} << (v & 63));
        }
    }
    // Makes both lists at least `size` long, doubling as they grow (the
    // queue never holds more than the list of vertices met, and that list
    // no vertex twice).
    void room_for(std::size_t size) {
        if (met_.size() >= size) return;
        const std::size_t grown = std::max(size, std::min(2 * met_.size(), n_));
        queue_.resize(grown);
        met_.resize(grown);
    }

    const patch_vertex* vertices_;
    const offset_type* offsets_;
    const std::int32_t* neighbours_;
    const double* area_;
    double dot_thresh_;
    double r2_;
    gate_batch_function gate_batch_;
    const worker_pool& pool_;
    std::size_t n_;
    std::vector<std::uint64_t> flags_;
    std::vector<std::int32_t> queue_;
    std::vector<std::int32_t> met_;
};

}  // namespace floodsum
