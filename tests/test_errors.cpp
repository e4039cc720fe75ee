// What each exception a call can end with is reported as, by both hosts.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "util/errors.hpp"

namespace {

using floodsum::outcome_kind;

floodsum::call_outcome outcome_of(const std::function<void()>& raise) {
    try {
        raise();
    } catch (...) {
        return floodsum::current_outcome("floodsum");
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(ErrorsTest, EachExceptionHasItsOutcome) {
    struct error_case {
        const char* name;
        std::function<void()> raise;
        outcome_kind kind;
        const char* id;
        const char* message;
    };
    const std::string long_text(1000, 'x');
    const error_case cases[] = {
        {"bad corner", [] { throw floodsum::bad_corner_error(); }, outcome_kind::bad_corner,
         "floodsum:badCorner", "invalid vector<T> subscript"},
        // Only a bad corner is one: another out_of_range with the same text
        // (a bounds check gone wrong elsewhere) is a fault of our own.
        {"plain out_of_range", [] { throw std::out_of_range("invalid vector<T> subscript"); },
         outcome_kind::internal, "floodsum:internal", "invalid vector<T> subscript"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, outcome_kind::out_of_memory,
         "floodsum:outOfMemory", "Out of memory: the mesh is too large for the memory available."},
        {"stopped", [] { throw floodsum::stopped_error(); }, outcome_kind::stopped,
         "floodsum:interrupted", "Interrupted: no result was returned."},
        {"invalid_argument", [] { throw std::invalid_argument("f(): sizes differ."); },
         outcome_kind::internal, "floodsum:internal", "f(): sizes differ."},
        {"not an exception", [] { throw 42; }, outcome_kind::internal, "floodsum:internal",
         "floodsum failed for an unknown reason."},
    };
    for (const error_case& c : cases) {
        const floodsum::call_outcome o = outcome_of(c.raise);
        EXPECT_EQ(o.kind, c.kind) << c.name;
        EXPECT_STREQ(o.id, c.id) << c.name;
        EXPECT_STREQ(o.message, c.message) << c.name;
    }

    // A message longer than the outcome holds is cut, still terminated.
    const floodsum::call_outcome o = outcome_of([&] { throw std::runtime_error(long_text); });
    EXPECT_EQ(std::string(o.message), long_text.substr(0, sizeof o.message - 1));
}

}  // namespace
