// The flood worker, the inner loop of compute_patch_areas: the walk of one
// seed's patch at a time, over the rings, marking what it meets and gating
// each neighbour with the expressions of patch/gates.hpp, so the sums keep
// their bits whichever walk runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "patch/gates.hpp"
#include "patch/vertex_sources.hpp"
#include "patch/visited_marks.hpp"
#include "util/compiler_hints.hpp"
#include "util/worker_pool.hpp"

// Keeps a hot loop in a function of its own, so that the registers are
// allocated for it alone.
#if defined(_MSC_VER) && !defined(__clang__)
#define FLOODSUM_NOINLINE __declspec(noinline)
#else
#define FLOODSUM_NOINLINE __attribute__((noinline))
#endif

namespace floodsum {

// 1 when both gates pass, else 0, without a branch.
inline std::size_t passes_both_gates(double d2, double r2, double dot, double dot_thresh) {
    return std::size_t{passes_distance_gate(d2, r2)} & std::size_t{passes_normal_gate(dot, dot_thresh)};
}

// How a flood worker walks a seed's patch.
enum class walk_kind {
    // Each neighbour is marked, with a branch on its mark, and gated as it
    // is met, the normal read only where the distance passes: fastest
    // where every seed's flood has one shape (a grid in its own rows),
    // whose branches the processor learns.
    as_met,
    // The rings of a whole layer of the queue are marked without a branch
    // on the marks (stamps of a visited_window), what they met is listed,
    // and then gated at once: fastest where the shapes differ from seed to
    // seed, as on a scanned surface or a renumbered mesh.
    by_layer,
};

// One worker's flood over a ring table with offsets of type offset_type
// (the rings of v are neighbours[offsets[v] .. offsets[v + 1])), reading
// vertices from `source_type`, marking them with `visited_type` and walking
// as `kind` says.
//
// Each admitted vertex's ring is walked in order, and each neighbour not
// yet marked is marked and gated; those that pass join the queue in the
// order met. Every kind gives the same breadth-first order: a gate depends
// only on the seed and the neighbour, never on the marks. Marks that are
// cleared after each seed are cleared through the list of vertices met
// (with a window of stamps, of those marked outside it), so a seed costs
// what its patch costs. `near_rings`, for by_layer, may hold bit v (word
// v / 64, bit v % 64) for each vertex v whose ring lies within
// visited_window::near of it (ring_table::near_rings), whose marks then need
// no test of the window's bounds; null: none is. `longest_ring` is at least
// the entries of every ring (ring_table::longest_ring): what a layer's rings
// can add to the lists, at most.
template <class offset_type, walk_kind kind, class source_type, class visited_type>
class flood_worker {
    static constexpr bool by_layer = kind == walk_kind::by_layer;
    static_assert(!by_layer || std::is_same_v<visited_type, visited_window>,
                  "a layer is marked with a window of stamps");
    static constexpr bool lists_met = visited_type::cleared_through_met;
    // Whether the met list can be shorter than the queue.
    static constexpr bool lists_some = visited_type::lists_outside_only;

    // The longer of the two lists, each grown by at most a ring per vertex
    // (the met list holds every admitted vertex, unless it lists some).
    static std::size_t longer_list(std::ptrdiff_t queued, std::ptrdiff_t met) {
        return static_cast<std::size_t>(lists_some ? std::max(queued, met) : lists_met ? met : queued);
    }

public:
    flood_worker(source_type source, const offset_type* offsets, const std::int32_t* neighbours,
                 const double* area, std::size_t n, double dot_thresh, double r2,
                 const worker_pool& pool, std::uint64_t longest_ring,
                 const std::uint64_t* near_rings = nullptr)
        : walk_{source, offsets, neighbours, area, near_rings, r2, dot_thresh},
          pool_(pool), longest_ring_(std::min<std::uint64_t>(longest_ring, n)),
          longest_list_(n + (by_layer ? 1 : 0)), visited_(n) {}

    // The patch sum of seed s; nullopt if the pool stopped meanwhile. One
    // walk through the queue, layer by layer. It runs in stretches
    // (walk_stretch) that call nothing, so that what they read stays in
    // registers; between two stretches, at the start of a layer, the lists
    // grow or the stop flag is looked at.
    std::optional<double> patch_sum(std::int32_t s) {
        const typename visited_type::marks marks = visited_.start_seed(s);
        room_for(1);
        walk_state state{queue_.data(), queue_.data(), lists_met ? met_.data() : nullptr, 0.0,
                         stop_check_interval, 0, s, s};
        *state.queue_end++ = s;
        if constexpr (lists_met && !lists_some) *state.met_end++ = s;  // the seed is in its own window
        marks.mark(s);
        for (;;) {
            const stretch_end end = walk_stretch(s, marks, state);
            if (end == stretch_end::emptied) break;
            if (end == stretch_end::stop_check) {
                state.next_stop_check += stop_check_interval;
                if (pool_.stopping()) {
                    end_seed(state);
                    return std::nullopt;
                }
            } else {
                // The layer's rings may not fit: grow both lists.
                const std::ptrdiff_t at_front = state.front - queue_.data(),
                                     queued = state.queue_end - queue_.data(),
                                     met = lists_met ? state.met_end - met_.data() : 0;
                room_for(longer_list(queued, met) + state.layer_rings);
                state.front = queue_.data() + at_front;
                state.queue_end = queue_.data() + queued;
                if constexpr (lists_met) state.met_end = met_.data() + met;
            }
        }
        end_seed(state);
        return state.sum;
    }

private:
    // Where a seed's walk stands between two stretches: [queue, queue_end)
    // holds each admitted vertex in the order admitted, `front` being the
    // front of the FIFO and the start of a layer that ends at queue_end;
    // when listed, the met list ends at met_end.
    struct walk_state {
        std::int32_t* front;
        std::int32_t* queue_end;
        std::int32_t* met_end;
        double sum;
        std::size_t next_stop_check;  // an index into the queue
        std::size_t layer_rings;      // when full: the ring entries of the layer at front
        // Where marks are cleared by range: every vertex marked so far
        // lies in [marked_lo, marked_hi].
        std::int32_t marked_lo;
        std::int32_t marked_hi;
    };
    enum class stretch_end { emptied, full, stop_check };

    // Walks the queue of seed s from state.front, a layer at a time, until
    // it is empty, or the next layer's rings may not fit the lists, or the
    // next layer holds the vertex whose index is state.next_stop_check;
    // updates `state` and says which. Kept out of line: inlined into the
    // seed's loop, whose rare paths call functions, it kept the seed's
    // position and normal on the stack.
    //
    // As met, each neighbour not yet marked is gated there and then, and
    // joins the queue behind the layer. By layer, the layer's rings are
    // marked without a branch on the marks, and what they met is listed
    // after the queue, in [queue_end, listed_end); once the layer is walked,
    // that list is gated in order, and what passes, moved up in place, is
    // the next layer.
    FLOODSUM_NOINLINE stretch_end walk_stretch(std::int32_t s,
                                               const typename visited_type::marks marks,
                                               walk_state& state) const {
        const auto [source, offsets, neighbours, area, near_rings, r2, dot_thresh] = walk_;
        const flood_point seed_position = source.position(s);
        const flood_point seed_normal = source.normal(s);
        const std::int32_t* const queue = queue_.data();
        const std::int32_t* const met_list = met_.data();
        // What the lists take before they must grow; once they cannot, no
        // bound: they then hold all that a seed can list.
        const std::size_t room =
            capacity_ < longest_list_ ? capacity_ : std::numeric_limits<std::size_t>::max() / 2;
        std::int32_t* front = state.front;
        std::int32_t* queue_end = state.queue_end;
        std::int32_t* listed_end = queue_end;
        std::int32_t* met_end = state.met_end;
        double sum = state.sum;
        std::int32_t marked_lo = state.marked_lo, marked_hi = state.marked_hi;
        stretch_end end = stretch_end::emptied;
        // One pass of the loop walks the layer [front, queue_end).
        while (front != queue_end) {
            if (static_cast<std::size_t>(queue_end - queue) > state.next_stop_check) {
                end = stretch_end::stop_check;
                break;
            }
            // Both lists grow by at most the layer's ring entries, which
            // its length times the longest ring bounds; they are counted
            // only where that bound does not fit.
            const std::size_t listed = longer_list(queue_end - queue, lists_met ? met_end - met_list : 0);
            if (std::uint64_t{listed} + static_cast<std::uint64_t>(queue_end - front) * longest_ring_ > room) {
                std::size_t layer_rings = 0;
                for (const std::int32_t* v = front; v != queue_end; ++v)
                    layer_rings += static_cast<std::size_t>(offsets[*v + 1] - offsets[*v]);
                if (listed + layer_rings > room) {
                    state.layer_rings = layer_rings;
                    end = stretch_end::full;
                    break;
                }
            }
            for (const std::int32_t* const layer_end = queue_end; front != layer_end; ++front) {
                const std::int32_t v = *front;
                const std::int32_t* ring = neighbours + offsets[v];
                const std::int32_t* const ring_end = neighbours + offsets[v + 1];
                sum = area[v] + sum;
                if constexpr (visited_type::cleared_by_range) {
                    // A ring is ascending: its ends bound what it can mark.
                    if (ring != ring_end) {
                        marked_lo = std::min(marked_lo, ring[0]);
                        marked_hi = std::max(marked_hi, ring_end[-1]);
                    }
                }
                if constexpr (by_layer) {
                    constexpr std::uint32_t near = visited_type::near;
                    const bool inside =
                        near_rings != nullptr &&
                        static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(s) + near < 2 * near &&
                        ((near_rings[static_cast<std::uint32_t>(v) >> 6] >> (v & 63)) & 1) != 0;
                    if (inside) {
                        for (; ring != ring_end; ++ring) {
                            *listed_end = *ring;
                            listed_end += marks.mark_inside(*ring);
                        }
                        continue;
                    }
                    for (; ring != ring_end; ++ring) {
                        const std::int32_t w = *ring;
                        std::size_t fresh;
                        if (marks.outside(w)) {
                            fresh = marks.bits.mark(w);
                            *met_end = w;
                            met_end += fresh;
                        } else {
                            fresh = marks.mark_inside(w);
                        }
                        *listed_end = w;
                        listed_end += fresh;
                    }
                } else {
                    for (; ring != ring_end; ++ring) {
                        const std::int32_t w = *ring;
                        if (!marks.mark(w)) continue;
                        if constexpr (lists_some) {
                            *met_end = w;
                            met_end += marks.outside(w);
                        } else if constexpr (lists_met) {
                            *met_end++ = w;
                        }
                        if (!passes_distance_gate(squared_distance(seed_position, source.position(w)), r2)) continue;
                        if (!passes_normal_gate(normal_dot(source.normal(w), seed_normal), dot_thresh)) continue;
                        *queue_end++ = w;
                    }
                }
            }
            if constexpr (by_layer) {
                // The layer's list, gated in order: what passes is the next
                // layer. A short list's records are asked for first, all at
                // once: the gates of one vertex take some 35 instructions,
                // so the processor looks ahead over only a few of them, and
                // the next layer waits on the last. A long list keeps
                // enough of its misses in flight as it goes, and its
                // records, near the last seed's patch, are mostly cached.
                if (listed_end - queue_end <= short_list)
                    for (const std::int32_t* listed = queue_end; listed != listed_end; ++listed)
                        source.prefetch(*listed);
                std::int32_t* kept = queue_end;
                for (const std::int32_t* listed = queue_end; listed != listed_end; ++listed) {
                    const std::int32_t w = *listed;
                    const double d2 = squared_distance(seed_position, source.position(w));
                    const double dot = normal_dot(source.normal(w), seed_normal);
                    *kept = w;
                    kept += passes_both_gates(d2, r2, dot, dot_thresh);
                }
                queue_end = listed_end = kept;
            }
        }
        state.front = front;
        state.queue_end = queue_end;
        state.met_end = met_end;
        state.sum = sum;
        state.marked_lo = marked_lo;
        state.marked_hi = marked_hi;
        return end;
    }

    void end_seed(const walk_state& state) {
        if constexpr (lists_met)
            visited_.end_seed(met_.data(), static_cast<std::size_t>(state.met_end - met_.data()));
        else if constexpr (visited_type::cleared_by_range)
            visited_.end_seed(state.marked_lo, state.marked_hi);
    }

    // The longest list by layer whose records are asked for before it is
    // gated (measured: longer lists lost what short ones gained).
    static constexpr std::ptrdiff_t short_list = 16;

    // Dequeued vertices between two looks at the stop flag inside one seed
    // (looked at between passes).
    static constexpr std::size_t stop_check_interval = 4096;

    // Makes the lists at least `size` long (at most longest_list_),
    // doubling as they grow.
    void room_for(std::size_t size) {
        size = std::min(size, longest_list_);
        if (capacity_ >= size && capacity_ > 0) return;
        capacity_ = std::max<std::size_t>({size, std::min(2 * capacity_, longest_list_), 1});
        queue_.resize(capacity_);
        if constexpr (lists_met) met_.resize(capacity_);
    }

    // What every walk reads and never changes. Each walk copies it into
    // locals, so that its stores to the lists and marks cannot make the
    // compiler read these again for every ring entry.
    struct walk_constants {
        source_type source;
        const offset_type* offsets;
        const std::int32_t* neighbours;
        const double* area;
        const std::uint64_t* near_rings;
        double r2;
        double dot_thresh;
    };
    walk_constants walk_;
    const worker_pool& pool_;
    // No ring lists more than n - 1 vertices, so at most n (which keeps a
    // layer's bound in 64 bits).
    std::uint64_t longest_ring_;
    // The longest the lists can need: n, since no vertex is marked twice;
    // by layer one more, for the store after the last vertex listed.
    std::size_t longest_list_;
    visited_type visited_;
    std::size_t capacity_ = 0;
    std::vector<std::int32_t> queue_;
    std::vector<std::int32_t> met_;
};

}  // namespace floodsum
