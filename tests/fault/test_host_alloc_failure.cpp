// Allocation failure through the entry point and the stand-in host: for
// k = 1, 2, ... the k-th allocation of a whole mexFunction call fails, until
// a call makes fewer than k allocations. Every failure must end in the
// host's error call with an out-of-memory message, with no output array
// left in the slot and no host array alive that was not alive before; the
// call that succeeds must equal the reference bit for bit.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "failing_new.hpp"
#include "host/call_arguments.hpp"
#include "host/fake_host.hpp"
#include "support/reference_flood.hpp"
#include "sweep_support.hpp"

namespace {

using fake_host::array_ptr;
using floodsum::testing::raw_mesh;

struct host_run {
    bool returned = false;
    std::string id, message, progress;
    array_ptr out;
};

// One call with the k-th allocation failing (k beyond the call's count makes
// none fail).
host_run call_with_failure(std::vector<const mxArray*> args, std::uint64_t k) {
    host_run r;
    mxArray* plhs[1] = {nullptr};
    {
        fault::captured_cout capture;
        fake_host::host_screen().text.clear();
        fault::fail_allocation(k);
        try {
            mexFunction(1, plhs, static_cast<int>(args.size()), args.data());
            fault::disarm();
            r.returned = true;
        } catch (const fake_host::host_error& e) {
            fault::disarm();
            r.id = e.id;
            r.message = e.what();
        } catch (...) {
            fault::disarm();
            r.id = "<not the host's error>";
        }
        // Progress goes through the host's printer, nothing to the process's
        // own output.
        r.progress = fake_host::host_screen().text;
        EXPECT_EQ(capture.text(), "");
    }
    r.out.reset(plhs[0]);
    return r;
}

// Allocations the stand-in host makes to answer the entry point's
// thread-count query; the entry point asks it before anything else that
// allocates.
std::uint64_t thread_query_allocations() {
    mxArray* answer[1] = {nullptr};
    fault::fail_allocation(fault::sweep_limit + 1);  // count only
    mxArray* failure = mexCallMATLABWithTrap(1, answer, 0, nullptr, "maxNumCompThreads");
    const std::uint64_t count = fault::disarm();
    mxDestroyArray(answer[0]);
    mxDestroyArray(failure);
    return count;
}

struct host_sweep_case {
    double thread_setting;
    std::int32_t extra_isolated;  // enough vertices for the entry point to start workers
};

void PrintTo(const host_sweep_case& c, std::ostream* os) {
    *os << "thread setting " << c.thread_setting << ", " << c.extra_isolated << " more isolated";
}

class HostAllocationSweep : public ::testing::TestWithParam<host_sweep_case> {};

TEST_P(HostAllocationSweep, EveryFailureIsReportedAndNothingIsLeftBehind) {
    const host_sweep_case param = GetParam();
    fake_host::host_threads() = {};
    fake_host::host_threads().value = param.thread_setting;
    const raw_mesh raw = fault::sweep_mesh(param.extra_isolated);
    const double dot_thresh = 0.5, max_dist = 2.5;
    std::ostringstream want_progress;
    const std::vector<double> want =
        floodsum::testing::reference_patch_areas(raw, dot_thresh, max_dist, want_progress);
    const fake_host::call_arguments arrays(raw, dot_thresh, max_dist);
    const std::vector<const mxArray*> args = arrays.list();
    const std::size_t live_before = fake_host::live_arrays();
    // One call first, so that threads a runtime starts once (as
    // ThreadSanitizer does) are already there in the count below.
    ASSERT_TRUE(call_with_failure(args, fault::sweep_limit + 1).returned);
    const int threads_before = fault::steady_thread_count();
    const bool counting_threads = threads_before > 0;

    std::uint64_t failures = 0, off_thread = 0, first_clean = 0, last_failing = 0, k = 1;
    int clean_in_a_row = 0;
    for (; k <= fault::sweep_limit && clean_in_a_row < fault::clean_runs_to_stop; ++k) {
        host_run r = call_with_failure(args, k);
        if (counting_threads) {
            ASSERT_EQ(fault::settled_thread_count(threads_before), threads_before)
                << "a thread outlived the call, k = " << k;
        }
        if (!fault::failure_happened()) {
            ASSERT_TRUE(r.returned) << "k = " << k << ": " << r.id << " " << r.message;
            ASSERT_NE(r.out, nullptr);
            ASSERT_EQ(mxGetM(r.out.get()), 1u);
            ASSERT_EQ(mxGetN(r.out.get()), static_cast<std::size_t>(raw.n));
            EXPECT_TRUE(fault::same_bits(mxGetPr(r.out.get()), want));
            EXPECT_EQ(r.progress, want_progress.str());
            r.out.reset();
            EXPECT_EQ(fake_host::live_arrays(), live_before);
            if (first_clean == 0) first_clean = k;
            ++clean_in_a_row;
            continue;
        }
        clean_in_a_row = 0;
        ++failures;
        last_failing = k;
        if (fault::failure_was_off_thread()) ++off_thread;
        ASSERT_FALSE(r.returned) << "allocation " << k << " failed, yet the call returned";
        EXPECT_EQ(r.out, nullptr) << "a failed call left an output, k = " << k;
        r.out.reset();
        ASSERT_EQ(fake_host::live_arrays(), live_before) << "host arrays leaked, k = " << k;
        ASSERT_FALSE(r.id.empty());
        ASSERT_FALSE(r.message.empty());
        ASSERT_EQ(r.id, "floodsum:outOfMemory") << "k = " << k << ": " << r.message;
        ASSERT_NE(r.message.find("Out of memory"), std::string::npos) << r.message;
    }
    ASSERT_EQ(clean_in_a_row, fault::clean_runs_to_stop) << "the sweep hit its limit";
    ASSERT_GT(failures, 0u) << "no allocation was made to fail";
    if (raw.n >= 2048 && param.thread_setting > 1) {
        EXPECT_GT(off_thread, 0u) << "no failure hit a worker thread";
    }
    std::printf("thread setting %g, %d vertices: %llu failing calls, %llu of them in a "
                "worker; the last at k = %llu, the first clean call at k = %llu\n",
                param.thread_setting, static_cast<int>(raw.n),
                static_cast<unsigned long long>(failures),
                static_cast<unsigned long long>(off_thread),
                static_cast<unsigned long long>(last_failing),
                static_cast<unsigned long long>(first_clean));
    if (!counting_threads) {
        GTEST_SKIP() << "every failure was reported, but no thread was counted, so none was "
                        "seen to be joined: "
                     << fault::thread_count_missing_reason();
    }
}

// Isolated vertices cost the flood almost nothing and allocate nothing, but
// 4,000 vertices make the entry point start four workers.
INSTANTIATE_TEST_SUITE_P(Threads, HostAllocationSweep,
                         ::testing::Values(host_sweep_case{1, 0}, host_sweep_case{4, 3600}),
                         [](const ::testing::TestParamInfo<host_sweep_case>& info) {
                             return "threads_" +
                                    std::to_string(static_cast<int>(info.param.thread_setting));
                         });

// The first allocations of a call are the stand-in host's, answering the
// thread query; a failure there is reported as out of memory too.
TEST(HostAllocationFailure, FailureInTheThreadQueryIsOutOfMemory) {
    fake_host::host_threads() = {};
    const raw_mesh raw = fault::sweep_mesh();
    const fake_host::call_arguments arrays(raw, 0.5, 2.5);
    const std::vector<const mxArray*> args = arrays.list();
    const std::uint64_t query = thread_query_allocations();
    ASSERT_GT(query, 0u);
    for (std::uint64_t k = 1; k <= query; ++k) {
        const host_run r = call_with_failure(args, k);
        EXPECT_EQ(r.id, "floodsum:outOfMemory") << "k = " << k << ": " << r.message;
    }
}

}  // namespace
