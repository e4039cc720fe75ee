// Control of this test program's replaced global operator new (every form:
// plain, array, nothrow, aligned): it can be told to fail exactly one future
// call, counted over all threads, the way an exhausted heap would.
#pragma once

#include <cstdint>

namespace fault {

// Makes the k-th allocation from now (k >= 1) fail once: the throwing forms
// throw std::bad_alloc, the nothrow forms return nullptr. Every other call
// succeeds. Also restarts the count of allocations.
void fail_allocation(std::uint64_t k);

// Stops counting and failing. Returns the number of allocations made since
// fail_allocation, the failed one included.
std::uint64_t disarm();

// Whether the armed failure has happened, and whether it happened on a
// thread other than the one that armed it.
bool failure_happened();
bool failure_was_off_thread();

}  // namespace fault
