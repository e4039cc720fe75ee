// Allocation failure in the core: for k = 1, 2, ... the k-th allocation of a
// whole prepare_patch_input + compute_patch_areas fails, until a run makes
// fewer than k allocations. Every failure must reach the caller as
// std::bad_alloc, with every worker joined (also when the failing allocation
// was a worker's), and the run that succeeds must equal the reference bit for
// bit, progress text included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "failing_new.hpp"
#include "patch/patch_areas.hpp"
#include "support/reference_flood.hpp"
#include "sweep_support.hpp"

namespace {

using floodsum::testing::raw_mesh;

enum class outcome { returned, bad_alloc, other_exception };

std::uint64_t current_k = 0;

// Names the failing allocation if anything reaches std::terminate.
[[noreturn]] void terminate_handler() {
    std::fprintf(stderr, "std::terminate during the allocation sweep, k = %llu\n",
                 static_cast<unsigned long long>(current_k));
    std::abort();
}

// Without this the sweeps below would pass by never failing anything.
TEST(FailingNew, FailsExactlyTheArmedCallInEveryForm) {
    for (int form = 0; form < 4; ++form) {
        fault::fail_allocation(2);
        void* first = nullptr;
        bool threw = false;
        try {
            first = ::operator new(16);
            switch (form) {
                case 0: ::operator delete(::operator new(8)); break;
                case 1: {
                    char* volatile block = new char[8];  // volatile: not elided
                    delete[] block;
                    break;
                }
                case 2: ::operator delete(::operator new(64, std::align_val_t{64}),
                                          std::align_val_t{64});
                        break;
                default:
                    if (void* p = ::operator new(8, std::nothrow)) {
                        ::operator delete(p);
                        break;
                    }
                    threw = true;  // the nothrow form reports by returning null
                    break;
            }
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_EQ(fault::disarm(), 2u);
        EXPECT_TRUE(threw) << "form " << form;
        EXPECT_TRUE(fault::failure_happened());
        ::operator delete(first);
    }
}

// Without this the sweeps' "no thread left behind" would check nothing: a
// thread that is started shows in the count, and is gone from it once
// joined.
TEST(ThreadCount, SeesAThreadStartAndEnd) {
    // A thread first, so that threads a runtime starts once, with the first
    // (as ThreadSanitizer does), are already there in the count below.
    std::thread([] {}).join();
    const int before = fault::steady_thread_count();
    if (before == 0) GTEST_SKIP() << fault::thread_count_missing_reason();
    std::promise<void> release;
    std::promise<void> started;
    std::thread worker([&] {
        started.set_value();
        release.get_future().wait();
    });
    started.get_future().wait();
    EXPECT_EQ(fault::settled_thread_count(before + 1), before + 1);
    release.set_value();
    worker.join();
    EXPECT_EQ(fault::settled_thread_count(before), before);
}

struct sweep_case {
    unsigned threads;
    std::int32_t chunk_seeds;
    floodsum::vertex_numbering numbering;
    bool large;  // large enough for preparation to start threads too
};

void PrintTo(const sweep_case& c, std::ostream* os) {
    *os << "threads " << c.threads << ", chunk " << c.chunk_seeds;
}

class CoreAllocationSweep : public ::testing::TestWithParam<sweep_case> {};

TEST_P(CoreAllocationSweep, EveryFailureIsBadAllocAndTheFullRunIsExact) {
    const sweep_case param = GetParam();
    const raw_mesh raw = param.large ? fault::sweep_mesh(0, 80) : fault::sweep_mesh();
    const double dot_thresh = 0.5, max_dist = 2.5;
    const floodsum::run_options run{param.threads};
    floodsum::flood_tuning tuning;
    tuning.chunk_seeds = param.chunk_seeds;
    tuning.numbering = param.numbering;
    std::ostringstream want_progress;
    const std::vector<double> want =
        floodsum::testing::reference_patch_areas(raw, dot_thresh, max_dist, want_progress);
    std::vector<double> out(static_cast<std::size_t>(raw.n));
    {
        // One call first, so that threads a runtime starts once (as
        // ThreadSanitizer does) are already there in the count below.
        fault::captured_cout capture;
        const floodsum::patch_input input =
            floodsum::prepare_patch_input(floodsum::testing::arrays_of(raw), run, tuning);
        floodsum::compute_patch_areas(input, raw.areas.data(), dot_thresh, max_dist, out.data(), run,
                                      floodsum::write_progress_line, tuning);
    }
    const int threads_before = fault::steady_thread_count();
    const bool counting_threads = threads_before > 0;
    const std::terminate_handler old_handler = std::set_terminate(terminate_handler);

    std::uint64_t failures = 0, off_thread = 0, first_clean = 0, last_failing = 0, k = 1;
    int clean_in_a_row = 0;
    for (; k <= fault::sweep_limit && clean_in_a_row < fault::clean_runs_to_stop; ++k) {
        current_k = k;
        std::fill(out.begin(), out.end(), -1.0);
        outcome result = outcome::returned;
        std::string progress;
        {
            fault::captured_cout capture;
            fault::fail_allocation(k);
            try {
                const floodsum::patch_input input =
                    floodsum::prepare_patch_input(floodsum::testing::arrays_of(raw), run, tuning);
                floodsum::compute_patch_areas(input, raw.areas.data(), dot_thresh, max_dist, out.data(), run,
                                              floodsum::write_progress_line, tuning);
            } catch (const std::bad_alloc&) {
                result = outcome::bad_alloc;
            } catch (...) {
                result = outcome::other_exception;
            }
            fault::disarm();
            progress = capture.text();
        }
        if (counting_threads) {
            ASSERT_EQ(fault::settled_thread_count(threads_before), threads_before)
                << "a thread outlived the call, k = " << k;
        }
        if (!fault::failure_happened()) {
            ASSERT_EQ(result, outcome::returned) << "k = " << k;
            EXPECT_TRUE(fault::same_bits(out.data(), want));
            EXPECT_EQ(progress, want_progress.str());
            if (first_clean == 0) first_clean = k;
            ++clean_in_a_row;
            continue;
        }
        clean_in_a_row = 0;
        ASSERT_EQ(result, outcome::bad_alloc)
            << "allocation " << k << " did not surface as bad_alloc";
        ++failures;
        last_failing = k;
        if (fault::failure_was_off_thread()) ++off_thread;
    }
    std::set_terminate(old_handler);
    ASSERT_EQ(clean_in_a_row, fault::clean_runs_to_stop) << "the sweep hit its limit";
    ASSERT_GT(failures, 0u) << "no allocation was made to fail";
    if (param.threads > 1) {
        EXPECT_GT(off_thread, 0u) << "no failure hit a worker thread";
    }
    std::printf("threads %u, chunk %d: %llu failing runs, %llu of them in a worker; the "
                "last at k = %llu, the first clean run at k = %llu\n",
                param.threads, static_cast<int>(param.chunk_seeds),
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

INSTANTIATE_TEST_SUITE_P(
    Threads, CoreAllocationSweep,
    ::testing::Values(sweep_case{1, 0, floodsum::vertex_numbering::callers, false},
                      sweep_case{4, 64, floodsum::vertex_numbering::spatial, false},
                      sweep_case{4, 0, floodsum::vertex_numbering::spatial, true}),
    [](const ::testing::TestParamInfo<sweep_case>& info) {
        return "threads_" + std::to_string(info.param.threads) +
               (info.param.numbering == floodsum::vertex_numbering::spatial ? "_spatial" : "") +
               (info.param.large ? "_large" : "");
    });

}  // namespace

// get_vertex_ring after each of its allocations fails in turn: one made
// before the result is written leaves `out` as it was, the result's own
// leaves it without a stale index; after none, the full ring.
TEST(MeshAllocationSweep, FailedRingQueryLeavesNoStaleIndex) {
    floodsum::testing::grid_options o;
    o.rows = 12;
    o.cols = 12;
    const raw_mesh raw = floodsum::testing::make_grid_mesh(o, 3);
    floodsum::mesh m;
    m.set_vertices(std::vector<floodsum::point>(static_cast<std::size_t>(raw.n)));
    m.add_triangles(floodsum::testing::zero_based_corners(raw));
    const std::vector<std::uint64_t> earlier = {900, 901, 902};
    std::vector<std::uint64_t> want;
    m.get_vertex_ring(70, 3, want);
    std::vector<std::uint64_t> counted = earlier;
    fault::fail_allocation(fault::sweep_limit + 1);  // count only
    m.get_vertex_ring(70, 3, counted);
    const std::uint64_t total = fault::disarm();
    ASSERT_EQ(counted, want);
    for (std::uint64_t k = 1; k <= total; ++k) {
        std::vector<std::uint64_t> out = earlier;
        fault::fail_allocation(k);
        EXPECT_THROW(m.get_vertex_ring(70, 3, out), std::bad_alloc) << "k = " << k;
        fault::disarm();
        if (k < total)
            EXPECT_EQ(out, earlier) << "k = " << k;
        else
            EXPECT_TRUE(out.empty()) << "the result's block failed, yet out holds " << out.size();
    }
}

// add_triangles on several workers: after a failed allocation, whether in
// the first allocations (room in the lists) or in the last ones (starting the
// workers that fill the lists, once they have grown), the mesh holds just
// what it held before. A full sweep would take minutes: every list is a block.
TEST(MeshAllocationSweep, FailedAddTrianglesLeavesTheMeshUnchanged) {
    floodsum::testing::grid_options o;
    o.rows = 150;
    o.cols = 150;
    o.degenerate_triangles = 0.05;
    const raw_mesh raw = floodsum::testing::make_grid_mesh(o, 11);
    std::vector<floodsum::point> points(static_cast<std::size_t>(raw.n));
    const std::vector<std::int32_t> corners = floodsum::testing::zero_based_corners(raw);
    const std::vector<std::int32_t> first_half(corners.begin(), corners.begin() + 3 * (raw.m / 2));

    floodsum::mesh base;
    base.set_vertices(points);
    base.add_triangles(first_half);
    floodsum::mesh want = base;
    want.add_triangles(corners);
    auto same_mesh = [](const floodsum::mesh& a, const floodsum::mesh& b) {
        if (a.triangles.size() != b.triangles.size() || a.vertices.size() != b.vertices.size())
            return false;
        for (std::size_t v = 0; v < a.vertices.size(); ++v)
            if (a.vertices[v].triangles != b.vertices[v].triangles ||
                a.vertices[v].triangle_count != b.vertices[v].triangle_count)
                return false;
        return true;
    };

    floodsum::mesh counted = base;
    fault::fail_allocation(fault::sweep_limit + 1);  // count only
    counted.add_triangles(corners, 4);
    const std::uint64_t total = fault::disarm();
    ASSERT_GT(total, 16u);
    std::vector<std::uint64_t> ks;
    for (std::uint64_t k = 1; k <= 8; ++k) ks.push_back(k);
    for (std::uint64_t k = total - 7; k <= total; ++k) ks.push_back(k);
    for (const std::uint64_t k : ks) {
        floodsum::mesh m = base;
        bool threw = false;
        fault::fail_allocation(k);
        try {
            m.add_triangles(corners, 4);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        fault::disarm();
        ASSERT_TRUE(fault::failure_happened()) << "k = " << k;
        ASSERT_TRUE(threw) << "allocation " << k << " failed, yet the call returned";
        ASSERT_TRUE(same_mesh(m, base)) << "a failed call changed the mesh, k = " << k;
    }
    floodsum::mesh m = base;
    fault::fail_allocation(total + 1);
    m.add_triangles(corners, 4);
    fault::disarm();
    EXPECT_FALSE(fault::failure_happened());
    EXPECT_TRUE(same_mesh(m, want));
}
