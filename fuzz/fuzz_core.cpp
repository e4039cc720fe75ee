// libFuzzer target for the core: random small meshes with hostile values go
// through prepare_patch_input (in the caller's numbering and a spatial one)
// and compute_patch_areas (one and several threads, small explicit chunks),
// and must give exactly what the plain reference flood gives: the same bits
// in every sum, the same progress text, or the same out-of-range error when
// a corner names no vertex. The mesh is also cut into tiles, whose reference
// sums put together must be the whole mesh's. Any other outcome traps, so
// the fuzzer reports it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "byte_reader.hpp"
#include "patch/patch_areas.hpp"
#include "support/captured_cout.hpp"
#include "support/raw_mesh.hpp"
#include "support/reference_flood.hpp"
#include "support/tiled_call.hpp"
#include "tile/tiles.hpp"
#include "util/errors.hpp"

namespace {

using floodsum::testing::captured_cout;
using floodsum::testing::raw_mesh;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_core: %s\n", what);
    __builtin_trap();
}

// The one failure the core may report for this input: exactly
// bad_corner_error, exactly this text.
bool is_subscript_error(const std::exception& e) {
    return typeid(e) == typeid(floodsum::bad_corner_error) &&
           std::strcmp(e.what(), "invalid vector<T> subscript") == 0;
}

// Equal to the last bit, except that any NaN equals any NaN: when two NaNs
// meet in one addition the language leaves open whose sign and payload come
// out (the compiler may swap the operands of a commutative add).
bool same_value(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_value(a[i], b[i])) return false;
    return true;
}

// Names the first sum that differs, with both values' bits, after `run`
// (how the sums were computed).
void report_difference(const std::vector<double>& got, const std::vector<double>& want,
                       const std::string& run) {
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (!same_value(got[i], want[i])) {
            std::uint64_t g, w;
            std::memcpy(&g, &got[i], sizeof g);
            std::memcpy(&w, &want[i], sizeof w);
            std::fprintf(stderr, "%s, seed %zu: got %.17g (%016llx), want %.17g (%016llx)\n", run.c_str(), i,
                         got[i], static_cast<unsigned long long>(g), want[i],
                         static_cast<unsigned long long>(w));
            return;
        }
    }
}

struct fuzz_case {
    raw_mesh raw;
    double dot_thresh = 0.0;
    double max_dist = 0.0;
    unsigned threads = 1;
    std::int32_t chunk = 1;
    std::int32_t tiles = 1;
};

fuzz_case decode(const std::uint8_t* data, std::size_t size) {
    floodsum::fuzzing::byte_reader in(data, size);
    fuzz_case c;
    c.raw.n = in.byte() % 65;
    c.raw.m = in.byte() % 129;
    c.dot_thresh = in.any_double();
    c.max_dist = in.any_double();
    const std::uint8_t config = in.byte();
    c.threads = 1u + config % 4u;
    c.chunk = 1 + static_cast<std::int32_t>(config >> 2) % (c.raw.n > 0 ? c.raw.n : 1);
    c.tiles = 1 + (config >> 4) % 8;
    for (std::int32_t i = 0; i < c.raw.n; ++i) {
        for (int k = 0; k < 3; ++k) c.raw.vertices.push_back(in.any_double());
        for (int k = 0; k < 3; ++k) c.raw.normals.push_back(in.any_double());
        c.raw.areas.push_back(in.any_double());
    }
    for (std::int32_t t = 0; t < 3 * c.raw.m; ++t) c.raw.triangles.push_back(in.corner(c.raw.n));
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_case c = decode(data, size);
    const raw_mesh& raw = c.raw;

    bool reference_threw = false;
    std::vector<double> want;
    std::ostringstream want_progress;
    try {
        want = floodsum::testing::reference_patch_areas(raw, c.dot_thresh, c.max_dist,
                                                        want_progress);
    } catch (const std::exception& e) {
        if (!is_subscript_error(e)) fail("the reference threw something unexpected");
        reference_threw = true;
    }

    for (const floodsum::vertex_numbering numbering :
         {floodsum::vertex_numbering::callers, floodsum::vertex_numbering::spatial}) {
        floodsum::flood_tuning prepared;
        prepared.numbering = numbering;
        floodsum::patch_input input;
        try {
            input = floodsum::prepare_patch_input(floodsum::testing::arrays_of(raw), {c.threads}, prepared);
        } catch (const std::exception& e) {
            if (!is_subscript_error(e))
                fail("prepare_patch_input threw something other than the subscript error");
            if (!reference_threw) fail("prepare_patch_input threw where the reference did not");
            continue;
        } catch (...) {
            fail("prepare_patch_input threw a non-standard exception");
        }
        if (reference_threw) fail("prepare_patch_input accepted a corner the reference rejects");

        struct run_config {
            unsigned threads;
            std::int32_t chunk;
        };
        const run_config configs[] = {{1, 0}, {c.threads, 0}, {c.threads, c.chunk}, {4, 1}};
        for (const run_config& run : configs) {
            floodsum::flood_tuning tuning;
            tuning.chunk_seeds = run.chunk;
            // Exactly n slots, so that any write past the end is caught.
            std::vector<double> got(static_cast<std::size_t>(raw.n), -1.0);
            std::string progress;
            try {
                captured_cout capture;
                floodsum::compute_patch_areas(input, raw.areas.data(), c.dot_thresh, c.max_dist,
                                              got.data(), {run.threads}, floodsum::write_progress_line, tuning);
                progress = capture.text();
            } catch (...) {
                fail("compute_patch_areas threw on a prepared input");
            }
            if (!same_bits(got, want)) {
                report_difference(got, want,
                                  "threads " + std::to_string(run.threads) + ", chunk " + std::to_string(run.chunk));
                fail("sums differ from the reference");
            }
            if (progress != want_progress.str()) fail("progress text differs from the reference");
        }
    }

    const floodsum::run_options planned{c.threads};
    floodsum::tile_plan plan;
    try {
        plan = floodsum::plan_tiles(floodsum::testing::arrays_of(raw), c.dot_thresh, c.max_dist, c.tiles,
                                    planned);
    } catch (const std::exception& e) {
        if (!is_subscript_error(e)) fail("plan_tiles threw something other than the subscript error");
        if (!reference_threw) fail("plan_tiles threw where the reference did not");
        return 0;
    } catch (...) {
        fail("plan_tiles threw a non-standard exception");
    }
    if (reference_threw) fail("plan_tiles accepted a corner the reference rejects");
    std::string problem;
    std::ostringstream tile_progress;
    const std::vector<double> tiled = floodsum::testing::tiled_sums(
        raw, plan,
        [&](const raw_mesh& part, const std::vector<std::int32_t>& seeds) {
            const std::vector<double> all =
                floodsum::testing::reference_patch_areas(part, c.dot_thresh, c.max_dist, tile_progress);
            std::vector<double> sums;
            for (const std::int32_t s : seeds) sums.push_back(all[static_cast<std::size_t>(s)]);
            return sums;
        },
        problem);
    if (!problem.empty()) fail(problem.c_str());
    if (!same_bits(tiled, want)) {
        report_difference(tiled, want,
                          std::to_string(c.tiles) + " tiles wanted, threads " + std::to_string(c.threads));
        fail("tiled sums differ from the reference");
    }
    return 0;
}
