// Memory of one whole call: measured as the peak resident growth of a child
// process, and estimated structure by structure from container capacities.
// Linux only (reads /proc/self/status, resets the peak through
// /proc/self/clear_refs).
#pragma once

#include <cstdint>
#include <functional>

#include "bench_support.hpp"

namespace floodsum::bench {

struct call_memory {
    bool ok = false;
    double peak_growth_bytes = 0;  // VmHWM after the call minus VmRSS before it
};

// Forks a child that releases its free heap memory, resets its peak
// resident size and runs `work` with std::cout silenced; returns how far the
// child's peak rose above its resident size before `work`, in bytes, or -1
// when the child could not be started or failed.
double peak_growth_in_child(const std::function<void()>& work);

// Forks a child that releases its free heap memory, resets its peak resident
// size, then runs prepare_patch_input, creates the result row and runs
// compute_patch_areas on `threads` threads, and reports how far the peak
// rose. The raw arrays are the host's, resident before the call: not counted.
// ok is false when the child could not be started or failed.
call_memory measure_call_in_child(const testing::raw_mesh& raw, const gate_settings& gates,
                                  unsigned threads);

// Bytes of each structure the flood of a call holds, from the capacities of
// `input`'s containers.
struct memory_breakdown {
    double vertices = 0;    // position and normal records
    double ring_table = 0;
    double numbering = 0;   // old_of_new, when the flood renumbers
    double areas = 0;       // the areas in the flood's order, when gathered
    double result_row = 0;
    double workers = 0;     // flags and queues of every worker

    // The structures' sum: the flood's peak.
    double expected_peak() const;
};

memory_breakdown memory_of_call(const patch_input& input, const flood_counts& counts,
                                std::int64_t workers);

}  // namespace floodsum::bench
