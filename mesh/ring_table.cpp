#include "mesh/ring_table.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "mesh/row_strip.hpp"
#include "util/compiler_hints.hpp"
#include "util/errors.hpp"
#include "util/heap.hpp"
#include "util/relaxed.hpp"
#include "util/uninitialised_vector.hpp"
#include "util/worker_pool.hpp"

namespace floodsum {

namespace {

// Rows per part of a pass over the vertices, and triangles per part of a
// pass over the corners: enough that claiming a part costs nothing beside it.
constexpr std::size_t rows_per_part = 4096;
constexpr std::size_t triangles_per_part = 8192;

// Where the renumbering is read at the caller's random corners, it is
// asked for this many corners ahead.
constexpr std::size_t corners_ahead = 3 * 16;

// The passes over the corners, as functions of their arguments: written as
// lambdas, they read their captures again after every store to the counts
// or entries, which the compiler could not tell apart from them.
// Corners [3 lo, 3 hi) of `values`; new_of_old is null for the caller's
// numbering.
template <class value_type>
void prefetch_row(const value_type* values, std::int32_t base, std::int32_t vertices,
                  const std::int32_t* new_of_old, std::size_t k, std::size_t end) {
    if (new_of_old == nullptr || k >= end) return;
    const std::int32_t v = corner_vertex(values[k], base, vertices);
    if (v >= 0) prefetch(new_of_old + v);
}

// Adds 2 to the count of each corner's row. Throws bad_corner_error when a
// corner names no vertex.
template <class count_type, class value_type>
void count_corners(const value_type* values, std::int32_t base, std::int32_t vertices,
                   const std::int32_t* new_of_old, std::atomic<count_type>* count, bool shared,
                   std::size_t lo, std::size_t hi) {
    for (std::size_t k = 3 * lo; k < 3 * hi; ++k) {
        prefetch_row(values, base, vertices, new_of_old, k + corners_ahead, 3 * hi);
        const std::int32_t v = checked_corner_vertex(values[k], base, vertices);
        relaxed_add(count[new_of_old != nullptr ? new_of_old[v] : v], count_type{2}, shared);
    }
}

// Gives each corner's row the triangle's other two corners, at the row's
// end less its count, which drops by 2. The corners are checked again, as
// in every pass (checked_corner_vertex), and a row must take no more than
// it was counted for, so that every entry is written once, inside its row
// even where the corners changed since the count. Throws bad_corner_error
// when a corner names no vertex or a row is full.
template <class count_type, class value_type>
void fill_corners(const value_type* values, std::int32_t base, std::int32_t vertices,
                  const std::int32_t* new_of_old, const count_type* offset,
                  std::atomic<count_type>* count, std::int32_t* entry, bool shared, std::size_t lo,
                  std::size_t hi) {
    for (std::size_t t = lo; t < hi; ++t) {
        for (std::size_t k = 3 * t + corners_ahead; k < 3 * t + corners_ahead + 3; ++k)
            prefetch_row(values, base, vertices, new_of_old, k, 3 * hi);
        const std::int32_t c[3] = {checked_corner_vertex(values[3 * t], base, vertices),
                                   checked_corner_vertex(values[3 * t + 1], base, vertices),
                                   checked_corner_vertex(values[3 * t + 2], base, vertices)};
        auto add = [&](std::int32_t v, std::int32_t a, std::int32_t b) {
            const std::size_t row = static_cast<std::size_t>(new_of_old != nullptr ? new_of_old[v] : v);
            const count_type left = relaxed_add(count[row], static_cast<count_type>(-2), shared);
            if (left < 2) throw bad_corner_error();
            const count_type at = offset[row + 1] - left;
            entry[at] = a;
            entry[at + 1] = b;
        };
        add(c[0], c[1], c[2]);
        add(c[1], c[2], c[0]);
        add(c[2], c[0], c[1]);
    }
}

// Sorts rows [lo, hi) of the candidates and keeps each neighbour once, at
// the row's start, without the row's own vertex (old_of_new[r], or r when
// it is null); the row's count becomes the number kept.
template <bool in_lanes, class count_type>
void strip_rows(const count_type* offset, const std::int32_t* old_of_new, std::int32_t* entry,
                std::atomic<count_type>* count, std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
        std::int32_t* const first = entry + offset[r];
        std::int32_t* const last = entry + offset[r + 1];
        const std::int32_t self = old_of_new != nullptr ? old_of_new[r] : static_cast<std::int32_t>(r);
        const std::size_t kept = in_lanes ? strip_row_avx2(first, last, self) : strip_row(first, last, self);
        count[r].store(static_cast<count_type>(kept), std::memory_order_relaxed);
    }
}

// The build, with `count_type` wide enough for every offset: candidate
// entries are counted into one block (two per corner: the triangle's other
// two corners), each row is sorted and stripped of repeats and of its own
// vertex, and the rows are packed into the final table.
template <class count_type, class value_type>
void build(const value_type* values, std::int32_t base, std::size_t m, std::size_t n,
           const vertex_order* order, row_sort sort, worker_pool& pool, uninitialised_vector<count_type>& offsets,
           uninitialised_vector<std::int32_t>& neighbours) {
    const auto vertices = static_cast<std::int32_t>(n);
    const std::int32_t* const new_of_old = order != nullptr ? order->new_of_old.data() : nullptr;
    const std::int32_t* const old_of_new = order != nullptr ? order->old_of_new.data() : nullptr;
    const std::size_t row_parts = part_count(n, rows_per_part, pool);
    const std::size_t triangle_parts = part_count(m, triangles_per_part, pool);
    // Counts and cursors are shared among the workers; a lone worker need
    // not pay for locked instructions.
    const bool shared = pool.size() > 1;

    uninitialised_vector<std::atomic<count_type>> counts(n);
    std::atomic<count_type>* const count = counts.data();
    pool.run_ranges(n, row_parts, [count](std::size_t lo, std::size_t hi) {
        for (std::size_t r = lo; r < hi; ++r) count[r].store(0, std::memory_order_relaxed);
    });
    pool.run_ranges(m, triangle_parts, [=](std::size_t lo, std::size_t hi) {
        count_corners(values, base, vertices, new_of_old, count, shared, lo, hi);
    });

    // Row starts: a prefix sum over ranges of rows. sum_parts leaves in
    // part_sums[p] the sum of the counts of the rows of the parts before p.
    std::vector<count_type> part_sums(row_parts + 1, 0);
    auto range = [n, row_parts](std::size_t part) {
        return std::make_pair(share_begin(n, part, row_parts), share_begin(n, part + 1, row_parts));
    };
    auto sum_parts = [&] {
        pool.run(row_parts, [&, count](std::size_t part) {
            count_type sum = 0;
            for (auto [r, hi] = range(part); r < hi; ++r) sum += count[r].load(std::memory_order_relaxed);
            part_sums[part + 1] = sum;
        });
        part_sums[0] = 0;
        for (std::size_t part = 0; part < row_parts; ++part) part_sums[part + 1] += part_sums[part];
        return part_sums[row_parts];
    };
    offsets.resize(n + 1);
    count_type* const offset = offsets.data();
    offset[n] = sum_parts();
    pool.run(row_parts, [&, count, offset](std::size_t part) {
        count_type start = part_sums[part];
        for (auto [r, hi] = range(part); r < hi; ++r) {
            offset[r] = start;
            start += count[r].load(std::memory_order_relaxed);
        }
    });

    // Fill: each corner's row gets the triangle's other two corners, as the
    // caller's indices so that the rows sort in the caller's order. A row
    // fills from its start in the order of the triangles, so that on a
    // local numbering it comes nearly sorted to the sort below. The block
    // is written at random, so it is asked for on huge pages: with small
    // ones the fill paid a page fault and a TLB miss for most of its rows.
    huge_page_vector<std::int32_t> entries(offset[n]);
    std::int32_t* const entry = entries.data();
    pool.run_ranges(m, triangle_parts, [=](std::size_t lo, std::size_t hi) {
        fill_corners(values, base, vertices, new_of_old, offset, count, entry, shared, lo, hi);
    });
    pool.run_ranges(n, row_parts, [=](std::size_t lo, std::size_t hi) {
        if (sort == row_sort::avx2)
            strip_rows<true>(offset, old_of_new, entry, count, lo, hi);
        else
            strip_rows<false>(offset, old_of_new, entry, count, lo, hi);
    });

    // Pack: the kept part of every row, renumbered, into the final block;
    // each row's start is read before it is overwritten by its packed start.
    const count_type kept_total = sum_parts();
    neighbours.resize(kept_total);
    std::int32_t* const packed = neighbours.data();
    pool.run(row_parts, [&, count, offset, entry, packed, new_of_old](std::size_t part) {
        count_type start = part_sums[part];
        for (auto [r, hi] = range(part); r < hi; ++r) {
            const count_type size = count[r].load(std::memory_order_relaxed);
            const std::int32_t* from = entry + offset[r];
            std::int32_t* to = packed + start;
            if (new_of_old != nullptr) {
                if (r + 8 < hi) {  // a row of this part, whose start is still unpacked
                    const std::int32_t* const later = entry + offset[r + 8];
                    const count_type later_size = count[r + 8].load(std::memory_order_relaxed);
                    for (count_type k = 0; k < later_size; ++k) prefetch(new_of_old + later[k]);
                }
                for (count_type k = 0; k < size; ++k) to[k] = new_of_old[from[k]];
            }
            else
                std::copy(from, from + size, to);
            offset[r] = start;
            start += size;
        }
    });
    offset[n] = kept_total;
}

template <class value_type>
void build_any_width(const value_type* values, std::int32_t base, std::size_t m, std::size_t n,
                     const vertex_order* order, row_sort sort, worker_pool& pool, std::uint64_t wide_from,
                     ring_table& rings) {
    if (6 * static_cast<std::uint64_t>(m) < wide_from)
        build<std::uint32_t>(values, base, m, n, order, sort, pool, rings.offsets32, rings.neighbours);
    else
        build<std::uint64_t>(values, base, m, n, order, sort, pool, rings.offsets64, rings.neighbours);
}

bool runs_here(row_sort sort) { return sort != row_sort::avx2 || strip_row_avx2_runs_here(); }

// The most entries of any one ring of `rings`, on `pool`.
std::uint64_t find_longest_ring(const ring_table& rings, worker_pool& pool) {
    const std::size_t n = rings.vertex_count();
    const std::size_t parts = part_count(n, rows_per_part, pool);
    std::vector<std::uint64_t> longest(parts, 0);
    auto longest_in = [&](const auto* offsets) {
        pool.run(parts, [&, offsets](std::size_t part) {
            std::uint64_t most = 0;
            for (std::size_t v = share_begin(n, part, parts); v < share_begin(n, part + 1, parts); ++v)
                most = std::max<std::uint64_t>(most, offsets[v + 1] - offsets[v]);
            longest[part] = most;
        });
    };
    if (rings.offsets64.empty())
        longest_in(rings.offsets32.data());
    else
        longest_in(rings.offsets64.data());
    return longest.empty() ? 0 : *std::max_element(longest.begin(), longest.end());
}

}  // namespace

std::vector<row_sort> row_sorts_here() {
    std::vector<row_sort> sorts;
    for (const row_sort sort : {row_sort::scalar, row_sort::avx2})
        if (runs_here(sort)) sorts.push_back(sort);
    return sorts;
}

ring_table build_ring_table(const mesh_arrays& mesh, const vertex_order* order, worker_pool& pool,
                            std::uint64_t wide_from, row_sort sort) {
    if (!runs_here(sort)) throw std::invalid_argument("build_ring_table(): the avx2 row sort does not run here.");
    if (sort == row_sort::automatic) sort = strip_row_avx2_runs_here() ? row_sort::avx2 : row_sort::scalar;
    const std::size_t triangles = static_cast<std::size_t>(mesh.m);
    const std::size_t vertices = static_cast<std::size_t>(mesh.n);
    ring_table rings;
    std::visit(
        [&](auto values) {
            build_any_width(values, mesh.triangles.base, triangles, vertices, order, sort, pool, wide_from,
                            rings);
        },
        mesh.triangles.values);
    rings.longest_ring = find_longest_ring(rings, pool);
    return rings;
}

void add_near_rings(ring_table& rings, std::uint32_t near, worker_pool& pool) {
    // A word for each 64 vertices, each written by one part.
    const std::size_t count = rings.vertex_count();
    uninitialised_vector<std::uint64_t> bits((count + 63) / 64);
    const std::int32_t* const neighbours = rings.neighbours.data();
    pool.run_ranges(bits.size(), part_count(bits.size(), rows_per_part / 64, pool),
                    [&](std::size_t lo, std::size_t hi) {
                        for (std::size_t word = lo; word < hi; ++word) {
                            std::uint64_t near_bits = 0;
                            for (std::size_t v = 64 * word; v < std::min(count, 64 * word + 64); ++v) {
                                bool is_near = true;
                                for (std::uint64_t k = rings.begin(v); k < rings.end(v) && is_near; ++k)
                                    is_near = static_cast<std::uint32_t>(neighbours[k]) -
                                                  static_cast<std::uint32_t>(v) + (near - 1) <
                                              2 * near - 1;
                                near_bits |= std::uint64_t{is_near} << (v % 64);
                            }
                            bits[word] = near_bits;
                        }
                    });
    rings.near_rings = std::move(bits);
}


}  // namespace floodsum
