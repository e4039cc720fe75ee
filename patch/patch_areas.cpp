#include "patch/patch_areas.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "patch/flood_worker.hpp"
#include "patch/work_split.hpp"
#include "util/progress_text.hpp"
#include "util/thread_policy.hpp"
#include "util/uninitialised_vector.hpp"

namespace floodsum {

namespace {

// From this many vertices on, a worker's stamps are cleared by range when
// they wrap around: below it, clearing all of them every 65535 seeds costs
// less than keeping the range (about 1% of a flood at 10^6 vertices,
// against 3 to 7% for the range on the grid).
constexpr std::size_t stamps_cleared_by_range_from = std::size_t{1} << 23;

// Names a kind of visited marks for a generic lambda.
template <class marks_type>
struct marks_named {
    using type = marks_type;
};

// Writes the progress lines of seeds [next_, until) of n in order.
class progress_writer {
public:
    progress_writer(std::int64_t n, const std::function<void(double)>& write) : n_(n), write_(write) {}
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

// What a call floods: job j is the flood vertex seed_of[j] (j itself when
// null), whose sum goes to out[out_of[j]] (out[j] when null).
struct flood_jobs {
    std::size_t count = 0;
    const std::int32_t* seed_of = nullptr;
    const std::int32_t* out_of = nullptr;
    // Where the seeds were renumbered: the lists that seed_of and out_of
    // point at, ascending in the flood's numbering.
    std::vector<std::int32_t> flood_seeds;
    std::vector<std::int32_t> positions;
};

// The jobs of `seeds` over `input`, whose seeds were checked. Throws
// std::bad_alloc.
flood_jobs jobs_of(const patch_input& input, const seed_set& seeds) {
    flood_jobs jobs;
    const std::int32_t* old_of_new = input.old_of_new.empty() ? nullptr : input.old_of_new.data();
    if (!seeds.listed) {
        jobs.count = input.vertex_count;
        jobs.out_of = old_of_new;
        return jobs;
    }
    jobs.count = seeds.count;
    if (old_of_new == nullptr) {
        jobs.seed_of = seeds.ids;
        return jobs;
    }
    // The seeds in the flood's order, so that a worker's chunk lies
    // together, each with its place in `out`.
    std::vector<std::int32_t> new_of_old(input.vertex_count);
    for (std::size_t i = 0; i < input.vertex_count; ++i)
        new_of_old[static_cast<std::size_t>(old_of_new[i])] = static_cast<std::int32_t>(i);
    std::vector<std::pair<std::int32_t, std::int32_t>> order(seeds.count);
    for (std::size_t k = 0; k < seeds.count; ++k)
        order[k] = {new_of_old[static_cast<std::size_t>(seeds.ids[k])], static_cast<std::int32_t>(k)};
    new_of_old = {};
    std::sort(order.begin(), order.end());
    jobs.flood_seeds.resize(seeds.count);
    jobs.positions.resize(seeds.count);
    for (std::size_t k = 0; k < seeds.count; ++k) {
        jobs.flood_seeds[k] = order[k].first;
        jobs.positions[k] = order[k].second;
    }
    jobs.seed_of = jobs.flood_seeds.data();
    jobs.out_of = jobs.positions.data();
    return jobs;
}

template <class offset_type, walk_kind kind, class source_type, class visited_type>
void flood_all(const patch_input& input, source_type source, const offset_type* offsets, const double* area,
               double dot_thresh, double r2, double* out, const flood_jobs& jobs, std::int64_t chunk,
               const std::function<void(double)>& write_progress, worker_pool& pool) {
    using worker_type = flood_worker<offset_type, kind, source_type, visited_type>;
    const std::uint64_t* const near_rings = input.rings.near_rings.empty() ? nullptr : input.rings.near_rings.data();

    // Seeds are claimed in chunks, each part from its own range first; each
    // sum is written by the one worker that claimed its seed. Meanwhile the
    // calling thread writes as many progress lines as seeds have been
    // claimed: the line of seed s once s seeds have.
    claimed_ranges claims(jobs.count, pool.size());
    progress_writer progress(static_cast<std::int64_t>(jobs.count), write_progress);
    pool.run(
        pool.size(),
        [&](std::size_t part) {
            std::unique_ptr<worker_type> worker;
            std::vector<double> sums;
            std::size_t from = part;
            std::size_t begin = 0, end = 0;
            while (!pool.stopping() && claims.claim(from, static_cast<std::size_t>(chunk), begin, end)) {
                if (!worker) {
                    sums.resize(static_cast<std::size_t>(chunk));
                    worker = std::make_unique<worker_type>(source, offsets, input.rings.neighbours.data(), area,
                                                           input.vertex_count, dot_thresh, r2, pool,
                                                           input.rings.longest_ring, near_rings);
                }
                // The sums of a chunk are kept here and written out together:
                // in the caller's numbering they land anywhere in `out`, and
                // stores that miss the cache cost less in a row than one
                // among the flood's own.
                for (std::size_t j = begin; j < end; ++j) {
                    const std::int32_t s = jobs.seed_of != nullptr ? jobs.seed_of[j] : static_cast<std::int32_t>(j);
                    const std::optional<double> sum = worker->patch_sum(s);
                    if (!sum) return;
                    sums[j - begin] = *sum;
                }
                for (std::size_t j = begin; j < end; ++j)
                    out[jobs.out_of != nullptr ? static_cast<std::size_t>(jobs.out_of[j]) : j] = sums[j - begin];
            }
        },
        [&] { progress.write_until(static_cast<std::int64_t>(claims.claimed())); });
    progress.write_until(static_cast<std::int64_t>(jobs.count));
}

void check_input(const patch_input& input, const seed_set& seeds) {
    const std::size_t n = input.vertex_count;
    const bool records = input.reads == vertex_reads::records;
    const bool by_layer = input.walk == walk_kind::by_layer;
    if ((records ? input.vertices.size() != n
                 : n > 0 && (input.columns.positions == nullptr || input.columns.normals == nullptr)) ||
        (by_layer && (!records || input.rings.near_rings.size() != (n + 63) / 64)) ||
        input.rings.vertex_count() != n || (!input.old_of_new.empty() && input.old_of_new.size() != n))
        throw std::invalid_argument("compute_patch_areas(): vertices, rings and numbering differ in size.");
    if (!seeds.listed) return;
    if (seeds.count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("compute_patch_areas(): more than 2^31 - 1 seeds.");
    for (std::size_t k = 0; k < seeds.count; ++k)
        if (seeds.ids[k] < 0 || static_cast<std::size_t>(seeds.ids[k]) >= n)
            throw std::invalid_argument("compute_patch_areas(): a seed names no vertex of the input.");
}

void compute_in(const patch_input& input, const real_array& area_data, double dot_thresh, double max_dist,
                double* out, worker_pool& pool, const std::function<void(double)>& progress,
                const flood_tuning& tuning, const seed_set& seeds) {
    const std::size_t n = input.vertex_count;
    const double r2 = max_dist * max_dist;
    const flood_jobs jobs = jobs_of(input, seeds);
    const std::int64_t chunk =
        split_flood(static_cast<std::int64_t>(jobs.count), pool.size(), tuning.chunk_seeds).chunk;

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

    auto flood = [&](auto offsets) {
        using offset_type = std::remove_const_t<std::remove_pointer_t<decltype(offsets)>>;
        auto run = [&](auto walk, auto marks, auto source) {
            using visited_type = typename decltype(marks)::type;
            flood_all<offset_type, decltype(walk)::value, decltype(source), visited_type>(
                input, source, offsets, area, dot_thresh, r2, out, jobs, chunk, progress, pool);
        };
        using as_met = std::integral_constant<walk_kind, walk_kind::as_met>;
        using by_layer = std::integral_constant<walk_kind, walk_kind::by_layer>;
        if (input.reads == vertex_reads::records) {
            const record_source records{input.vertices.data()};
            if (input.walk == walk_kind::by_layer)
                run(by_layer{}, marks_named<visited_window>{}, records);
            else
                run(as_met{}, marks_named<visited_window>{}, records);
        } else if (!flood_uses_stamps(input, pool.size())) {
            run(as_met{}, marks_named<visited_window>{}, input.columns);
        } else if (n >= stamps_cleared_by_range_from) {
            run(as_met{}, marks_named<visited_stamps16_by_range>{}, input.columns);
        } else {
            run(as_met{}, marks_named<visited_stamps16>{}, input.columns);
        }
    };
    if (input.rings.offsets64.empty())
        flood(input.rings.offsets32.data());
    else
        flood(input.rings.offsets64.data());
}

}  // namespace

bool flood_uses_stamps(const patch_input& input, unsigned workers) {
    return input.reads == vertex_reads::columns && input.old_of_new.empty() && workers <= 24;
}

void write_progress_line(double percent) { std::cout << progress_text(percent) << std::flush; }

unsigned call_threads(const mesh_arrays& mesh, unsigned threads, const flood_tuning& tuning) {
    return std::max(split_flood(mesh.n, threads, tuning.chunk_seeds).threads,
                    threads_for_items(threads, item_count(mesh)));
}

void compute_patch_areas(const patch_input& input, const real_array& area_data, double dot_thresh,
                         double max_dist, double* out, const run_options& run,
                         const std::function<void(double)>& progress, const flood_tuning& tuning,
                         const seed_set& seeds) {
    check_input(input, seeds);
    const std::size_t count = seeds.listed ? seeds.count : input.vertex_count;
    worker_pool pool(split_flood(static_cast<std::int64_t>(count), run.threads, tuning.chunk_seeds).threads,
                     run.stop_requested);
    compute_in(input, area_data, dot_thresh, max_dist, out, pool, progress, tuning, seeds);
}

void compute_patch_areas(const patch_input& input, const real_array& area_data, double dot_thresh,
                         double max_dist, double* out, worker_pool& pool,
                         const std::function<void(double)>& progress, const flood_tuning& tuning,
                         const seed_set& seeds) {
    check_input(input, seeds);
    compute_in(input, area_data, dot_thresh, max_dist, out, pool, progress, tuning, seeds);
}

}  // namespace floodsum
