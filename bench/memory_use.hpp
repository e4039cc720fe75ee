// Memory of one whole call: measured as the peak resident growth of a child
// process, and estimated structure by structure from container capacities.
// Linux only (reads /proc/self/status, resets the peak through
// /proc/self/clear_refs).
#pragma once

#include <cstdint>

#include "bench_support.hpp"

namespace floodsum::bench {

struct call_memory {
    bool ok = false;
    double peak_growth_bytes = 0;  // VmHWM after the call minus VmRSS before it
};

// Forks a child that releases its free heap memory, resets its peak resident
// size, then runs prepare_patch_input, creates the result row and runs
// compute_patch_areas on `threads` threads, and reports how far the peak
// rose. The raw arrays are the host's, resident before the call: not counted.
// ok is false when the child could not be started or failed.
call_memory measure_call_in_child(const testing::raw_mesh& raw, const gate_settings& gates,
                                  unsigned threads);

// Bytes of each structure of a call, from the capacities of `input`'s
// containers; heap blocks of the per-vertex lists as the allocator sizes
// them (usable size plus its 8-byte header).
struct memory_breakdown {
    double positions_and_normals = 0;
    double vertex_table = 0;     // the vertex records themselves
    double incident_lists = 0;   // their heap blocks
    double triangle_table = 0;
    double triangle_growth = 0;  // the block given up at the table's last growth
    double ring_table = 0;
    double result_row = 0;
    double workers = 0;          // flags and queues of every worker
    double raw_input = 0;        // the host's arrays, for comparison only

    // The larger of the peak while the triangle table last grows and the
    // peak during the flood.
    double expected_peak() const;
};

memory_breakdown memory_of_call(const patch_input& input, const flood_counts& counts,
                                std::int64_t workers);

}  // namespace floodsum::bench
