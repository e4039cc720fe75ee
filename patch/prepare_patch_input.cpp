#include "patch/patch_input.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "mesh/vertex_order.hpp"
#include "patch/work_split.hpp"
#include "util/compiler_hints.hpp"
#include "util/heap.hpp"
#include "util/thread_policy.hpp"

namespace floodsum {

namespace {

// From this many vertices on, preparation gives the heap's free pages back
// to the system once its temporaries are freed (a few ms at 2 x 10^6
// vertices): the flood's peak then holds no freed temporaries.
constexpr std::size_t release_heap_from = std::size_t{1} << 19;

patch_input prepare_in(const mesh_arrays& mesh, worker_pool& pool, const flood_tuning& tuning) {
    const std::int32_t n = mesh.n;
    const std::size_t count = static_cast<std::size_t>(n);
    const bool spatial =
        tuning.numbering == vertex_numbering::spatial ||
        (tuning.numbering == vertex_numbering::automatic && !numbering_is_local(mesh));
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
        input.reads = vertex_reads::columns;
        input.walk = walk_kind::as_met;
        input.columns = column_source{*positions_in_place, *normals_in_place};
        return input;
    }

    input.reads = vertex_reads::records;
    input.walk = renumbered ? walk_kind::by_layer : walk_kind::as_met;
    if (input.walk == walk_kind::by_layer) add_near_rings(input.rings, visited_window::near, pool);

    // Positions and normals, in the flood's order, in one record per vertex.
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

}  // namespace

patch_input prepare_patch_input(const mesh_arrays& mesh, const run_options& run, const flood_tuning& tuning) {
    worker_pool pool(threads_for_items(run.threads, item_count(mesh)), run.stop_requested);
    return prepare_in(mesh, pool, tuning);
}

patch_input prepare_patch_input(const mesh_arrays& mesh, worker_pool& pool, const flood_tuning& tuning) {
    if (threads_for_items(static_cast<unsigned>(pool.size()), item_count(mesh)) == 0) {
        worker_pool calling_thread(0, pool.stop_check());
        return prepare_in(mesh, calling_thread, tuning);
    }
    return prepare_in(mesh, pool, tuning);
}

}  // namespace floodsum
