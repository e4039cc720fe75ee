// Corners that change while a call reads them: a Python signal handler runs
// in the stop check, on the calling thread, between two passes of a build,
// and may write to the caller's arrays there.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace floodsum::testing {

// A stop check that never asks to stop and, on its call number `call`
// (from 1), sets corners[corner] to `value`. With a pool of no threads it
// is called as each pass ends, so each call number lands between two
// given passes.
inline std::function<bool()> change_corner_on_call(std::vector<double>& corners, std::size_t corner,
                                                   double value, int call) {
    auto calls = std::make_shared<int>(0);
    return [&corners, corner, value, call, calls] {
        if (++*calls == call) corners[corner] = value;
        return false;
    };
}

// What a one-based corner of a mesh of n vertices may change to: past the
// last vertex, NaN, and another vertex (the last).
inline std::vector<double> changed_corner_values(int n) {
    return {static_cast<double>(n) + 1.0, std::numeric_limits<double>::quiet_NaN(), static_cast<double>(n)};
}

// Passes a build is expected to have at most: calls past the last pass
// change nothing.
constexpr int most_passes = 12;

}  // namespace floodsum::testing
