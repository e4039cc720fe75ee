// How a call fails: the error of a triangle corner that names no vertex,
// the error of a call stopped on request, and the one reading of an
// exception that both hosts report, so that the
// MEX host and the Python module agree on what each failure is. Knows
// nothing of any host.
#pragma once

#include <cstdio>
#include <new>
#include <stdexcept>

#include "util/arrays.hpp"

namespace floodsum {

// The text of every failed bounds check on a vertex or triangle table,
// whatever the standard library's own wording for such errors.
inline constexpr char subscript_error_text[] = "invalid vector<T> subscript";

// Thrown by a call whose stop check asked it to stop.
class stopped_error : public std::runtime_error {
public:
    stopped_error() : std::runtime_error("floodsum: stopped on request.") {}
};

// Thrown where a triangle corner names no vertex: an std::out_of_range
// carrying subscript_error_text. Only this error is reported to the user as
// a bad corner; any other std::out_of_range is a fault of floodsum's own.
class bad_corner_error : public std::out_of_range {
public:
    bad_corner_error() : std::out_of_range(subscript_error_text) {}
};

// The zero-based vertex that a corner value names among n vertices
// (corner_vertex, util/arrays.hpp); throws bad_corner_error when it names
// none. Every pass that reads the caller's corners checks them so, not only
// the first: the caller's array may change between two passes (a Python
// signal handler runs in the stop check, on the calling thread).
template <class T>
std::int32_t checked_corner_vertex(T value, std::int32_t base, std::int32_t n) {
    const std::int32_t v = corner_vertex(value, base, n);
    if (v < 0) throw bad_corner_error();
    return v;
}

enum class outcome_kind { bad_corner, out_of_memory, stopped, internal };

// A failed call as a host reports it: the kind, and the identifier and
// message of the MEX host's error call.
struct call_outcome {
    outcome_kind kind = outcome_kind::internal;
    const char* id = "floodsum:internal";
    char message[320] = {};
};

// The outcome of the exception being handled; call it in a catch block only.
//   bad_corner_error        floodsum:badCorner, its own text
//   std::bad_alloc          floodsum:outOfMemory
//   stopped_error           floodsum:interrupted
//   other std::exception    floodsum:internal, its own text
//   anything else           floodsum:internal, "<name> failed for an unknown reason."
// Allocates nothing and never throws.
inline call_outcome current_outcome(const char* name) noexcept {
    call_outcome outcome;
    const auto set = [&outcome](outcome_kind kind, const char* id, const char* text) {
        outcome.kind = kind;
        outcome.id = id;
        std::snprintf(outcome.message, sizeof outcome.message, "%s", text);
    };
    try {
        throw;
    } catch (const bad_corner_error& e) {
        set(outcome_kind::bad_corner, "floodsum:badCorner", e.what());
    } catch (const std::bad_alloc&) {
        set(outcome_kind::out_of_memory, "floodsum:outOfMemory",
            "Out of memory: the mesh is too large for the memory available.");
    } catch (const stopped_error&) {
        set(outcome_kind::stopped, "floodsum:interrupted", "Interrupted: no result was returned.");
    } catch (const std::exception& e) {
        set(outcome_kind::internal, "floodsum:internal", e.what());
    } catch (...) {
        set(outcome_kind::internal, "floodsum:internal", "");
        std::snprintf(outcome.message, sizeof outcome.message, "%s failed for an unknown reason.",
                      name);
    }
    return outcome;
}

}  // namespace floodsum
