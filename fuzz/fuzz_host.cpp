// libFuzzer target for the entry point, driven through the stand-in host of
// tests/host: random argument and output counts, classes (every class a host
// array can have; integer corners and single values are taken), complexity,
// sparsity, shapes (empty, transposed, one row or column off, claimed sizes
// beyond 32 bits) and contents. Every call must either return a 1 x N real
// double row equal to the plain reference flood, or end in the host's error
// call with an identifier and a message and no array left behind; a
// well-formed call with valid corners must succeed. Anything else traps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_reader.hpp"
#include "host/fake_host.hpp"
#include "support/captured_cout.hpp"
#include "support/raw_mesh.hpp"
#include "support/reference_flood.hpp"

namespace {

using fake_host::array_class;
using fake_host::array_spec;
using floodsum::testing::captured_cout;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_host: %s\n", what);
    __builtin_trap();
}

// Equal to the last bit; any NaN equals any NaN, since which of two NaNs an
// addition returns is left open by the language.
bool same_value(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

struct host_call {
    int nlhs = 1;
    std::vector<array_spec> args;
    double thread_setting = 1.0;
    bool thread_query_fails = false;
};

// Column counts no test can allocate: the arrays claim them with no data.
constexpr std::size_t huge_columns[] = {std::size_t{1} << 31, std::size_t{1} << 32,
                                        (std::size_t{1} << 32) + 4, std::size_t{1} << 40};

// Changes one argument's class (to classes[kind % 14]), flags or shape, as
// chosen by `k`. Only the
// four matrices get sizes without data: the entry point must reject those
// before reading them (a real host would have the data; here it has none).
// Every class a host array can have.
constexpr array_class classes[] = {
    array_class::double_class, array_class::single_class, array_class::int8_class,
    array_class::uint8_class,  array_class::int16_class,  array_class::uint16_class,
    array_class::int32_class,  array_class::uint32_class, array_class::int64_class,
    array_class::uint64_class, array_class::logical_class, array_class::char_class,
    array_class::cell_class,   array_class::struct_class};

void mutate(array_spec& spec, std::uint8_t k, std::uint8_t kind, std::size_t index) {
    switch (k % 16) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4: spec.kind = classes[kind % 14]; break;
        case 5: spec.complex = true; break;
        case 6: spec.sparse = true; break;
        case 7: spec.rows = spec.rows > 0 ? spec.rows - 1 : 0; break;
        case 8: spec.rows += 1; break;
        case 9: spec.cols = spec.cols > 0 ? spec.cols - 1 : 0; break;
        case 10: spec.cols += 1; break;
        case 11: std::swap(spec.rows, spec.cols); break;
        case 12: spec.rows = spec.cols = 0; break;
        case 13: spec.rows = spec.cols = 1; break;
        case 14:
            if (index < 4) {
                spec.rows = 3;
                spec.cols = huge_columns[(k >> 4) % 4];
            } else {
                spec.rows = 0;
            }
            break;
        default: spec.cols = 3; break;  // the count taken for a transposed matrix
    }
}

bool has_data(const array_spec& s) { return s.values.size() == s.rows * s.cols; }

host_call decode(const std::uint8_t* data, std::size_t size) {
    floodsum::fuzzing::byte_reader in(data, size);
    host_call call;
    const std::uint8_t nr = in.byte(), nl = in.byte();
    const std::size_t nrhs = nr < 200 ? 6 : nr % 9;
    call.nlhs = nl < 220 ? 1 : nl % 3;
    const std::size_t n = in.byte() % 41, m = in.byte() % 81;
    const std::uint8_t threads = in.byte();
    const double settings[] = {1, 2, 3, 4, 0, -1, 0.5, 4096, 4097, 1e300, NAN, INFINITY};
    call.thread_setting = settings[threads % 12];
    call.thread_query_fails = threads >= 240;

    // A well-formed call to start from: 3 x n, 3 x m, 3 x n, 1 x n, 1 x 1, 1 x 1.
    const std::size_t rows[] = {3, 3, 3, 1, 1, 1};
    const std::size_t cols[] = {n, m, n, n, 1, 1};
    for (std::size_t i = 0; i < nrhs; ++i) {
        array_spec spec;
        spec.rows = i < 6 ? rows[i] : 1;
        spec.cols = i < 6 ? cols[i] : 1;
        const std::uint8_t k = in.byte();
        if (k >= 192) mutate(spec, k, in.byte(), i);
        call.args.push_back(spec);
    }
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        array_spec& spec = call.args[i];
        if (spec.cols > 1000) continue;  // a claimed size, without data
        const std::size_t count = spec.rows * spec.cols;
        for (std::size_t j = 0; j < count; ++j)
            spec.values.push_back(i == 1 ? in.corner(static_cast<std::int32_t>(n))
                                         : in.any_double());
    }
    return call;
}

bool is_integer_class(array_class kind) {
    return kind != array_class::double_class && kind != array_class::single_class &&
           kind != array_class::logical_class && kind != array_class::char_class &&
           kind != array_class::cell_class && kind != array_class::struct_class;
}

// A call the entry point can read and must accept unless a corner names no
// vertex: six real full arrays with data (corners double or integer, the
// rest double or single), one output, shapes as documented.
bool well_formed(const host_call& call) {
    if (call.nlhs != 1 || call.args.size() != 6) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        const array_spec& s = call.args[i];
        const bool class_taken = s.kind == array_class::double_class ||
                                 (i == 1 ? is_integer_class(s.kind) : s.kind == array_class::single_class);
        if (!class_taken || s.complex || s.sparse || !has_data(s)) return false;
    }
    const array_spec &v = call.args[0], &t = call.args[1], &nr = call.args[2];
    const std::size_t n = v.cols, m = t.cols;
    return n != 3 && m != 3 && v.rows == 3 && (m == 0 || t.rows == 3) && nr.rows == 3 &&
           nr.cols == n && call.args[3].values.size() == n && !call.args[4].values.empty() &&
           !call.args[5].values.empty();
}

// The values of argument i as the host array holds them, as doubles: what
// the same call on double() copies of every argument would pass.
std::vector<double> held(const host_call& call, std::size_t i) {
    std::vector<double> values = call.args[i].values;
    for (double& v : values) v = fake_host::stored_value(call.args[i].kind, v);
    return values;
}

floodsum::testing::raw_mesh as_raw_mesh(const host_call& call) {
    floodsum::testing::raw_mesh raw;
    raw.n = static_cast<std::int32_t>(call.args[0].cols);
    raw.m = static_cast<std::int32_t>(call.args[1].cols);
    raw.vertices = held(call, 0);
    raw.triangles = held(call, 1);
    raw.normals = held(call, 2);
    raw.areas = held(call, 3);
    return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const host_call call = decode(data, size);
    fake_host::host_threads().value = call.thread_setting;
    fake_host::host_threads().fails = call.thread_query_fails;

    const std::size_t live_at_start = fake_host::live_arrays();
    std::vector<fake_host::array_ptr> owned;
    std::vector<const mxArray*> prhs;
    for (const array_spec& spec : call.args) {
        owned.push_back(fake_host::make_array(spec));
        prhs.push_back(owned.back().get());
    }
    const std::size_t live_before = fake_host::live_arrays();

    mxArray* plhs[3] = {nullptr, nullptr, nullptr};
    bool ok = false;
    std::string id, message, progress;
    {
        captured_cout capture;
        fake_host::host_screen().text.clear();
        try {
            mexFunction(call.nlhs, plhs, static_cast<int>(prhs.size()),
                        prhs.empty() ? nullptr : prhs.data());
            ok = true;
        } catch (const fake_host::host_error& e) {
            id = e.id;
            message = e.what();
        } catch (...) {
            fail("mexFunction let something other than the host's error escape");
        }
        // Progress goes through the host's printer, nothing to the process's
        // own output.
        progress = fake_host::host_screen().text;
        if (!capture.text().empty()) fail("the call wrote to standard output");
    }
    if (plhs[1] != nullptr || plhs[2] != nullptr) fail("an output slot past the first was written");
    if (std::getenv("FLOODSUM_FUZZ_VERBOSE"))
        std::fprintf(stderr, "fuzz_host: %s %s\n", ok ? "returned" : id.c_str(), message.c_str());

    // What the plain flood says about a call the entry point can read.
    const bool readable = well_formed(call);
    bool reference_threw = false;
    std::vector<double> want;
    std::ostringstream want_progress;
    if (readable) {
        try {
            want = floodsum::testing::reference_patch_areas(
                as_raw_mesh(call), held(call, 4)[0], held(call, 5)[0], want_progress);
        } catch (const std::out_of_range&) {
            reference_threw = true;
        }
    }

    if (!ok) {
        if (id.empty() || message.empty()) fail("host error without an identifier or a message");
        if (plhs[0] != nullptr) fail("a failed call left an output array");
        if (fake_host::live_arrays() != live_before) fail("a failed call leaked host arrays");
        if (readable && !reference_threw) fail("a valid call failed");
        return 0;
    }

    if (!readable) fail("a call that cannot be read correctly succeeded");
    if (reference_threw) fail("a call with a corner naming no vertex succeeded");
    mxArray* out = plhs[0];
    if (out == nullptr) fail("a successful call left no output");
    if (fake_host::live_arrays() != live_before + 1) fail("a successful call leaked host arrays");
    const std::size_t n = want.size();
    if (!mxIsDouble(out) || mxIsComplex(out) || mxIsSparse(out) || mxGetM(out) != 1 ||
        mxGetN(out) != n)
        fail("the output is not a 1 x N real double row");
    const double* got = mxGetPr(out);
    if (n > 0 && got == nullptr) fail("the output has no data");
    for (std::size_t i = 0; i < n; ++i)
        if (!same_value(got[i], want[i])) fail("sums differ from the reference");
    if (progress != want_progress.str()) fail("progress text differs from the reference");
    mxDestroyArray(out);
    owned.clear();
    if (fake_host::live_arrays() != live_at_start) fail("arrays are still alive after the call");
    return 0;
}
