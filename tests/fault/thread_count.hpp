// The number of threads this process runs, as the system counts them, for
// the sweeps' check that every call joins the threads it starts.
#pragma once

#include <chrono>
#include <thread>

#if defined(_WIN32)
#include "util/windows.hpp"
#include <tlhelp32.h>
#elif defined(__APPLE__)
#include <mach/mach.h>
#elif defined(__linux__)
#include <fstream>
#include <string>
#endif

namespace fault {

// Threads of this process now: from a Toolhelp32 snapshot on Windows,
// task_threads on macOS, /proc/self/status on Linux. 0 when the count could
// not be read, and on any other system (see thread_count_missing_reason).
inline int thread_count() {
#if defined(_WIN32)
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = GetCurrentProcessId();
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    CloseHandle(snapshot);
    return count;
#elif defined(__APPLE__)
    thread_act_array_t threads = nullptr;
    mach_msg_type_number_t count = 0;
    if (task_threads(mach_task_self(), &threads, &count) != KERN_SUCCESS) return 0;
    for (mach_msg_type_number_t i = 0; i < count; ++i) mach_port_deallocate(mach_task_self(), threads[i]);
    vm_deallocate(mach_task_self(), reinterpret_cast<vm_address_t>(threads), count * sizeof *threads);
    return static_cast<int>(count);
#elif defined(__linux__)
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int n = 0;
            status >> n;
            return n;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
#else
    return 0;
#endif
}

// Why thread_count() gave 0.
inline const char* thread_count_missing_reason() {
#if defined(_WIN32) || defined(__APPLE__) || defined(__linux__)
    return "the system's thread count could not be read";
#else
    return "this system has no thread count the tests know how to read";
#endif
}

// The thread count once it has held still for 100 ms: threads joined just
// before still count for a moment after their join returns.
inline int steady_thread_count() {
    int now = thread_count();
    for (int still = 0; still < 100;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int next = thread_count();
        still = next == now ? still + 1 : 0;
        now = next;
    }
    return now;
}

// Waits up to ten seconds for the thread count to come back to `count`: the
// system drops a joined thread from it a moment after the join returns.
// Returns the count last seen.
inline int settled_thread_count(int count) {
    int now = thread_count();
    for (int i = 0; i < 10000 && now != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = thread_count();
    }
    return now;
}

}  // namespace fault
