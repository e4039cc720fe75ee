// A test module that build_floodsum builds, with the flags it builds
// floodsum with, before floodsum itself: the C++17 of floodsum's sources in
// a few lines, so that a compiler or standard library that cannot build
// floodsum says so at once, in its own words, whatever version it reports.
// Its lines use std::variant with std::visit and over-aligned new (which
// Apple's library has for macOS 10.14 and later), inline variables (Visual
// Studio 2017 from 15.5), if constexpr, std::optional, structured bindings,
// std::clamp, the type traits' _v forms, and threads with atomics and
// condition variables, linked as floodsum is. It is never loaded.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "mex.h"

namespace {

inline constexpr int probe_lanes = 4;

struct alignas(64) probe_range {
    std::atomic<std::size_t> next{0};
};

template <class T>
double probe_value(T value) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else {
        return static_cast<double>(std::clamp<T>(value, 0, 100));
    }
}

double probe(int count) {
    std::vector<std::variant<const float*, const double*, std::int32_t>> sources = {
        std::int32_t{count}, static_cast<const double*>(nullptr)};
    double total = 0.0;
    for (const auto& source : sources) {
        total += std::visit(
            [](auto s) {
                if constexpr (std::is_pointer_v<decltype(s)>) {
                    return s == nullptr ? 0.0 : probe_value(*s);
                } else {
                    return probe_value(s);
                }
            },
            source);
    }
    const auto ranges = std::make_unique<probe_range[]>(probe_lanes);
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    std::thread worker([&] {
        ranges[0].next.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        done.notify_one();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return finished == 1; });
    }
    worker.join();
    const std::optional<std::pair<double, std::size_t>> result =
        std::make_pair(total, ranges[0].next.load());
    const auto [sum, claimed] = *result;
    return sum + static_cast<double>(claimed);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)prhs;
    if (nlhs >= 1) {
        plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
        *mxGetPr(plhs[0]) = probe(nrhs);
    }
}
