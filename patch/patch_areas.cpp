#include "patch/patch_areas.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "mesh/vertex_order.hpp"
#include "util/compiler_hints.hpp"
#include "util/heap.hpp"
#include "util/thread_policy.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// Below this many seeds per worker, starting a thread costs more than it saves.
constexpr std::int64_t min_seeds_per_worker = 256;
constexpr std::size_t vertices_per_part = 32768;
// From this many vertices on, a worker's stamps are cleared by range when
// they wrap around: below it, clearing all of them every 65535 seeds costs
// less than keeping the range (about 1% of a flood at 10^6 vertices,
// against 3 to 7% for the range on the grid).
constexpr std::size_t stamps_cleared_by_range_from = std::size_t{1} << 23;
// From this many vertices on, preparation gives the heap's free pages back
// to the system once its temporaries are freed (a few ms at 2 x 10^6
// vertices): the flood's peak then holds no freed temporaries.
constexpr std::size_t release_heap_from = std::size_t{1} << 19;

std::size_t vertex_parts(std::size_t n, const worker_pool& pool) {
    return part_count(n, vertices_per_part, pool);
}

// Writes the progress lines of seeds [next_, until) in order.
class progress_writer {
public:
    progress_writer(std::int64_t n, const std::function<void(double)>& write)
        : n_(n), write_(write) {}
    void write_until(std::int64_t until) {
        if (!write_) return;
        for (; next_ < until && next_ < n_; next_ += 1000)
            write_(static_cast<double>(next_) * 100.0 / static_cast<double>(n_));
    }

private:
    std::int64_t n_;
    const std::function<void(double)>& write_;
    std::int64_t next_ = 0;
};

// How the flood of `seeds` seeds is shared out: an explicit chunk size
// gives a worker to every chunk, up to `threads`; otherwise calls too small
// to gain from threads start none.
struct flood_split {
    unsigned threads;    // to start
    std::int64_t chunk;  // seeds a worker claims at a time
};

flood_split split_flood(std::int64_t seeds, const call_options& options) {
    const std::int64_t useful = options.chunk_seeds > 0
                                    ? (seeds + options.chunk_seeds - 1) / options.chunk_seeds
                                    : seeds / min_seeds_per_worker;
    const unsigned workers = worker_count(options.threads, static_cast<std::uint64_t>(useful));
    const std::int64_t chunk =
        options.chunk_seeds > 0 ? options.chunk_seeds
                                : std::clamp<std::int64_t>(seeds / (std::int64_t{workers} * 16), 1, 256);
    return flood_split{useful > 1 ? workers : 0, chunk};
}

std::int64_t item_count(const mesh_arrays& mesh) {
    return std::int64_t{std::max<std::int32_t>(mesh.n, 0)} + std::max<std::int32_t>(mesh.m, 0);
}

template <class offset_type, walk_kind kind, class source_type, class visited_type>
void flood_all(const patch_input& input, source_type source, const offset_type* offsets,
               const double* area, double dot_thresh, double r2, double* out, std::int64_t chunk,
               const call_options& options, worker_pool& pool) {
    const std::uint64_t longest = longest_ring(input.rings, pool);
    using worker_type = flood_worker<offset_type, kind, source_type, visited_type>;
    const auto n = static_cast<std::int64_t>(input.vertex_count);
    const std::int32_t* old_of_new = input.old_of_new.empty() ? nullptr : input.old_of_new.data();

    // Seeds are claimed in chunks, each part from its own range first; each
    // sum is written by the one worker that claimed its seed. Meanwhile the
    // calling thread writes as many progress lines as seeds have been
    // claimed: the line of seed s once s seeds have.
    claimed_ranges seeds(input.vertex_count, pool.size());
    progress_writer progress(n, options.progress);
    pool.run(
        pool.size(),
        [&](std::size_t part) {
            std::unique_ptr<worker_type> worker;
            std::vector<double> sums;
            std::size_t from = part;
            std::size_t begin = 0, end = 0;
            while (!pool.stopping() && seeds.claim(from, static_cast<std::size_t>(chunk), begin, end)) {
                if (!worker) {
                    sums.resize(static_cast<std::size_t>(chunk));
                    worker = std::make_unique<worker_type>(
                        source, offsets, input.rings.neighbours.data(), area, input.vertex_count,
                        dot_thresh, r2, pool, longest,
                        input.near_rings.empty() ? nullptr : input.near_rings.data());
                }
                // The sums of a chunk are kept here and written out together:
                // in the caller's numbering they land anywhere in `out`, and
                // stores that miss the cache cost less in a row than one
                // among the flood's own.
                for (std::size_t s = begin; s < end; ++s) {
                    const std::optional<double> sum = worker->patch_sum(static_cast<std::int32_t>(s));
                    if (!sum) return;
                    sums[s - begin] = *sum;
                }
                for (std::size_t s = begin; s < end; ++s)
                    out[old_of_new != nullptr ? static_cast<std::size_t>(old_of_new[s]) : s] = sums[s - begin];
            }
        },
        [&] { progress.write_until(static_cast<std::int64_t>(seeds.claimed())); });
    progress.write_until(n);
}

}  // namespace

uninitialised_vector<std::uint64_t> near_ring_bits(const ring_table& rings, worker_pool& pool) {
    // A word for each 64 vertices, each written by one part.
    const std::size_t count = rings.vertex_count();
    uninitialised_vector<std::uint64_t> near((count + 63) / 64);
    const std::int32_t* const neighbours = rings.neighbours.data();
    pool.run_ranges(near.size(), part_count(near.size(), vertices_per_part / 64, pool),
                    [&](std::size_t lo, std::size_t hi) {
                        for (std::size_t word = lo; word < hi; ++word) {
                            std::uint64_t bits = 0;
                            for (std::size_t v = 64 * word; v < std::min(count, 64 * word + 64); ++v)
                                if (ring_is_near(static_cast<std::int32_t>(v), neighbours + rings.begin(v),
                                                 neighbours + rings.end(v)))
                                    bits |= std::uint64_t{1} << (v % 64);
                            near[word] = bits;
                        }
                    });
    return near;
}

namespace {

patch_input prepare_in(const mesh_arrays& mesh, worker_pool& pool, const call_options& options) {
    const std::int32_t n = std::max<std::int32_t>(mesh.n, 0);
    const std::size_t count = static_cast<std::size_t>(n);
    const bool spatial =
        options.numbering == vertex_numbering::spatial ||
        (options.numbering == vertex_numbering::automatic && !numbering_is_local(mesh));
    patch_input input;
    std::optional<vertex_order> order;
    if (spatial) order = spatial_order(mesh.vertices, n, pool);
    input.rings = build_ring_table(mesh, order ? &*order : nullptr, pool);
    const bool renumbered = order.has_value();
    if (order) {
        input.old_of_new = std::move(order->old_of_new);
        order.reset();
    }
    // The passes above freed their temporaries (tens of bytes a vertex).
    if (count >= release_heap_from) release_free_heap();

    input.vertex_count = count;
    // The caller's own doubles, where the flood can read them in place.
    const double* const* positions_in_place = std::get_if<const double*>(&mesh.vertices);
    const double* const* normals_in_place = std::get_if<const double*>(&mesh.normals);
    if (!renumbered && positions_in_place != nullptr && normals_in_place != nullptr) {
        input.columns = column_source{*positions_in_place, *normals_in_place};
        return input;
    }

    if (renumbered) input.near_rings = near_ring_bits(input.rings, pool);

    // Otherwise positions and normals, in the flood's order, in one record
    // per vertex.
    const std::int32_t* old_of_new = input.old_of_new.empty() ? nullptr : input.old_of_new.data();
    input.vertices.resize(count);
    const std::size_t parts = vertex_parts(count, pool);
    std::visit(
        [&](auto positions, auto normals) {
            pool.run_ranges(count, parts, [&](std::size_t lo, std::size_t hi) {
                for (std::size_t i = lo; i < hi; ++i) {
                    if (old_of_new != nullptr && i + 8 < hi) {
                        prefetch(positions + 3 * static_cast<std::size_t>(old_of_new[i + 8]));
                        prefetch(normals + 3 * static_cast<std::size_t>(old_of_new[i + 8]));
                    }
                    const std::size_t from = old_of_new != nullptr ? static_cast<std::size_t>(old_of_new[i]) : i;
                    const auto* p = positions + 3 * from;
                    const auto* q = normals + 3 * from;
                    input.vertices[i] = patch_vertex{{p[0], p[1], p[2]}, {q[0], q[1], q[2]}};
                }
            });
        },
        mesh.vertices, mesh.normals);
    return input;
}

void check_input(const patch_input& input) {
    const std::size_t n = input.vertex_count;
    const bool in_place = input.vertices.empty();
    if ((in_place ? n > 0 && (input.columns.positions == nullptr || input.columns.normals == nullptr)
                  : input.vertices.size() != n) ||
        input.rings.vertex_count() != n || (!input.old_of_new.empty() && input.old_of_new.size() != n) ||
        (!input.near_rings.empty() && input.near_rings.size() != (n + 63) / 64))
        throw std::invalid_argument(
            "compute_patch_areas(): vertices, rings and numbering differ in size.");
}

void compute_in(const patch_input& input, const real_array& area_data, double dot_thresh,
                double max_dist, double* out, worker_pool& pool, const call_options& options) {
    const std::size_t n = input.vertex_count;
    const double r2 = max_dist * max_dist;
    const std::int64_t chunk = split_flood(static_cast<std::int64_t>(n), options).chunk;

    // The areas in the flood's order, unless the caller's own doubles are.
    const double* area = nullptr;
    uninitialised_vector<double> gathered;
    const double* const* caller_doubles = std::get_if<const double*>(&area_data);
    if (caller_doubles != nullptr && input.old_of_new.empty()) {
        area = *caller_doubles;
    } else {
        gathered.resize(n);
        const std::int32_t* old_of_new = input.old_of_new.empty() ? nullptr : input.old_of_new.data();
        std::visit(
            [&](auto values) {
                pool.run_ranges(n, vertex_parts(n, pool), [&](std::size_t lo, std::size_t hi) {
                    for (std::size_t i = lo; i < hi; ++i)
                        gathered[i] = values[old_of_new != nullptr ? static_cast<std::size_t>(old_of_new[i]) : i];
                });
            },
            area_data);
        area = gathered.data();
    }

    const bool stamped = flood_uses_stamps(input, pool.size());
    auto flood = [&](auto offsets) {
        using offset_type = std::remove_const_t<std::remove_pointer_t<decltype(offsets)>>;
        const record_source records{input.vertices.data()};
        if (!input.vertices.empty() && !input.old_of_new.empty())
            // Renumbered: the caller's numbering was not local, and the
            // rings' order (the caller's) differs from vertex to vertex.
            flood_all<offset_type, walk_kind::by_layer, record_source, visited_window>(
                input, records, offsets, area, dot_thresh, r2, out, chunk, options, pool);
        else if (!input.vertices.empty())
            flood_all<offset_type, walk_kind::as_met, record_source, visited_window>(
                input, records, offsets, area, dot_thresh, r2, out, chunk, options, pool);
        else if (stamped && n >= stamps_cleared_by_range_from)
            flood_all<offset_type, walk_kind::as_met, column_source, visited_stamps16_by_range>(
                input, input.columns, offsets, area, dot_thresh, r2, out, chunk, options,
                pool);
        else if (stamped)
            flood_all<offset_type, walk_kind::as_met, column_source, visited_stamps16>(
                input, input.columns, offsets, area, dot_thresh, r2, out, chunk, options,
                pool);
        else
            flood_all<offset_type, walk_kind::as_met, column_source, visited_window>(
                input, input.columns, offsets, area, dot_thresh, r2, out, chunk, options,
                pool);
    };
    if (input.rings.offsets64.empty())
        flood(input.rings.offsets32.data());
    else
        flood(input.rings.offsets64.data());
}

}  // namespace

bool flood_uses_stamps(const patch_input& input, unsigned workers) {
    return input.vertices.empty() && input.old_of_new.empty() && workers <= 24;
}

void write_progress_line(double percent) { std::cout << percent << "%" << std::endl; }

unsigned call_threads(const mesh_arrays& mesh, const call_options& options) {
    return std::max(split_flood(std::max<std::int32_t>(mesh.n, 0), options).threads,
                    threads_for_items(options.threads, item_count(mesh)));
}

patch_input prepare_patch_input(const mesh_arrays& mesh, const call_options& options) {
    worker_pool pool(threads_for_items(options.threads, item_count(mesh)), options.stop_requested);
    return prepare_in(mesh, pool, options);
}

patch_input prepare_patch_input(const mesh_arrays& mesh, worker_pool& pool,
                                const call_options& options) {
    if (threads_for_items(options.threads, item_count(mesh)) == 0) {
        worker_pool calling_thread(0, options.stop_requested);
        return prepare_in(mesh, calling_thread, options);
    }
    return prepare_in(mesh, pool, options);
}

void compute_patch_areas(const patch_input& input, const real_array& area_data,
                         double dot_thresh, double max_dist, double* out,
                         const call_options& options) {
    check_input(input);
    worker_pool pool(split_flood(static_cast<std::int64_t>(input.vertex_count), options).threads,
                     options.stop_requested);
    compute_in(input, area_data, dot_thresh, max_dist, out, pool, options);
}

void compute_patch_areas(const patch_input& input, const real_array& area_data,
                         double dot_thresh, double max_dist, double* out, worker_pool& pool,
                         const call_options& options) {
    check_input(input);
    compute_in(input, area_data, dot_thresh, max_dist, out, pool, options);
}

}  // namespace floodsum
