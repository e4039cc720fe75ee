/*
 * Measures how far a call's resident memory rises at its peak, and estimates the same figure from
 * container capacities and flood counts. The measured work runs in a forked child, which resets
 * its peak mark, does the work and sends the growth to the parent through a pipe as one double. A
 * failure travels as -1 through the helpers and becomes ok = false in measure_call_in_child. The
 * estimate starts no process: it sizes the parts from a prepared input and sums them.
 */
#include "memory_use.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace floodsum::bench {

namespace {

// A field of /proc/self/status in bytes, or -1.
double status_bytes(const char* field) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return -1;
    char line[256];
    double bytes = -1;
    const std::size_t length = std::strlen(field);
    // A line such as "VmRSS:  2048 kB" gives 2097152: strtod skips the blanks and stops at the
    // unit. Requiring the colon right after the name keeps a longer field name from matching.
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            bytes = 1024.0 * std::strtod(line + length + 1, nullptr);
    std::fclose(file);
    return bytes;
}

// Sets the peak resident size (VmHWM) back to the current resident size.
bool reset_peak() {
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (!file) return false;
    const bool written = std::fputs("5", file) >= 0;
    // The text is buffered, so a refusal by the kernel may show up only when fclose flushes it.
    // Calling fclose first also closes the file after a failed fputs.
    return std::fclose(file) == 0 && written;
}

// The child's part: the growth of the peak while `work` runs, or -1.
double growth_of(const std::function<void()>& work) {
#if defined(__GLIBC__)
    malloc_trim(0);  // free heap pages inherited from the parent must not be reused unseen
#endif
    quiet_cout quiet;
    if (!reset_peak()) return -1;
    const double before = status_bytes("VmRSS");
    work();
    // The high-water mark still includes memory that the work has already freed, which the current
    // size would miss.
    const double after = status_bytes("VmHWM");
    if (before < 0 || after < 0) return -1;
    return after - before;
}

}  // namespace

double peak_growth_in_child(const std::function<void()>& work) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    // Output still buffered here would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return -1;
    }
    if (child == 0) {
        close(pipe_ends[0]);
        double growth = -1;
        // An exception must not unwind into the parent's code copied into the child; it leaves
        // growth at -1.
        try {
            growth = growth_of(work);
        } catch (...) {
        }
        const bool sent = write(pipe_ends[1], &growth, sizeof growth) == sizeof growth;
        // _exit skips the exit handlers and static destructors inherited from the parent.
        _exit(sent && growth >= 0 ? 0 : 1);
    }
    // With this end left open, read would wait forever if the child died before writing.
    close(pipe_ends[1]);
    double growth = -1;
    const bool received = read(pipe_ends[0], &growth, sizeof growth) == sizeof growth;
    close(pipe_ends[0]);
    int status = 0;
    const bool exited = waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
    return received && exited && growth >= 0 ? growth : -1;
}

call_memory measure_call_in_child(const testing::raw_mesh& raw, const gate_settings& gates,
                                  unsigned threads) {
    // The prepared input and the result row are created inside the work so that they count; raw is
    // already resident before the fork.
    const double growth = peak_growth_in_child([&] {
        const patch_input input = prepare_patch_input(testing::arrays_of(raw), {threads});
        std::vector<double> result(static_cast<std::size_t>(raw.n));
        compute_patch_areas(input, raw.areas.data(), gates.dot_thresh, gates.max_dist,
                            result.data(), {threads});
    });
    call_memory result;
    result.ok = growth >= 0;
    result.peak_growth_bytes = growth;
    return result;
}

namespace {

// Doubles from 1, so 0 and 1 give 1, and 5 gives 8.
double power_of_two_at_least(std::int64_t count) {
    double capacity = 1;
    while (capacity < static_cast<double>(count)) capacity *= 2;
    return capacity;
}

}  // namespace

double memory_breakdown::expected_peak() const {
    return vertices + ring_table + numbering + areas + result_row + workers;
}

memory_breakdown memory_of_call(const patch_input& input, const flood_counts& counts,
                                std::int64_t workers) {
    memory_breakdown parts;
    const auto n = static_cast<double>(input.vertex_count);
    parts.vertices = static_cast<double>(input.vertices.capacity() * sizeof(patch_vertex));
    parts.ring_table =
        static_cast<double>(input.rings.offsets32.capacity() * sizeof(std::uint32_t) +
                            input.rings.offsets64.capacity() * sizeof(std::uint64_t) +
                            input.rings.neighbours.capacity() * sizeof(std::int32_t) +
                            input.rings.near_rings.capacity() * sizeof(std::uint64_t));
    parts.numbering = static_cast<double>(input.old_of_new.capacity() * sizeof(std::int32_t));
    parts.areas = input.old_of_new.empty() ? 0.0 : n * sizeof(double);
    parts.result_row = n * sizeof(double);
    // Per worker: a 16-bit stamp per vertex, or a window of stamps and one
    // bit per vertex, as the flood chooses; and the queue, grown by
    // doubling to the largest patch (with the list of what it touched, when
    // marks are bits).
    const bool stamped = flood_uses_stamps(input, static_cast<unsigned>(workers));
    // Bits are rounded up to whole 64-bit words: 100 vertices take 2 words, 16 bytes.
    const double marks =
        stamped ? n * sizeof(std::uint16_t)
                : static_cast<double>((input.vertex_count + 63) / 64 * 8 +
                                      visited_window::slots * sizeof(std::uint16_t));
    // A largest patch of 30 with 20 rejected needs 50 entries, hence 64: 256 bytes with stamps,
    // 512 with bits.
    const double queues =
        (power_of_two_at_least(counts.largest_patch + counts.largest_rejected) *
         (stamped ? 1 : 2)) * sizeof(std::int32_t);
    parts.workers = static_cast<double>(workers) * (marks + queues);
    return parts;
}

}  // namespace floodsum::bench
