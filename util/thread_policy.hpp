// How many threads a pass starts: the CPUs this process may use, and the
// least work that pays for a thread.
#pragma once

#include <cstdint>

namespace floodsum {

// The CPUs this process may run on: the count of its affinity mask on Linux
// (which follows taskset, cgroup cpusets and batch schedulers' allocations),
// else the hardware's thread count; always at least 1.
unsigned available_cpus();

// Workers worth starting: `threads` (0 counts as 1), but no more than there
// are `shares` of work to give them, and always at least one.
unsigned worker_count(unsigned threads, std::uint64_t shares);

// Below this many items (vertices and triangles) per worker, another thread
// gains less than starting it costs; a stage over fewer items in all runs
// on the calling thread.
constexpr std::int64_t min_items_per_worker = 16384;

// The threads to start for a stage over `items` vertices and triangles:
// none below min_items_per_worker, else worker_count(threads, items /
// min_items_per_worker).
unsigned threads_for_items(unsigned threads, std::int64_t items);

}  // namespace floodsum
