// The five compiled functions as module files, loaded the way a host loads
// them and called through the stand-in host's libraries: each loads,
// answers its worked call with the core's own bits, refuses a wrong call,
// and loads again after it is unloaded; a floodsum call whose allocations
// fail, each in turn, ends in floodsum:outOfMemory with nothing left behind.
// The host tests' own cases (tests/test_host.cpp) run on the floodsum
// module in this program too.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "call_arguments.hpp"
#include "fake_host.hpp"
#include "host_test.hpp"
#include "loaded_module.hpp"
#include "mesh/vertex_normals_and_areas.hpp"
#include "tests/support/raw_mesh.hpp"
#include "tests/support/reference_flood.hpp"
#include "tests/support/same_bits.hpp"
#include "tile/tiles.hpp"

fake_host::mex_function fake_host::floodsum_entry() {
    static const loaded_module module(module_path("floodsum"));
    return module.entry();
}

namespace {

using fake_host::array_ptr;
using fake_host::loaded_module;
using fake_host::make_matrix;
using fake_host::module_path;
using floodsum::testing::raw_mesh;

const char* const module_names[] = {"floodsum", "floodsum_tile", "floodsum_tile_plan",
                                    "floodsum_vertex_normals_and_areas", "floodsum_read_mesh"};

struct module_call {
    bool ok = false;
    std::string id, message, progress;
    std::vector<array_ptr> out;
};

module_call call(const loaded_module& module, int nlhs, std::vector<const mxArray*> args) {
    fake_host::host_screen() = {};
    std::vector<mxArray*> plhs(static_cast<std::size_t>(nlhs > 0 ? nlhs : 1), nullptr);
    module_call r;
    try {
        module.entry()(nlhs, plhs.data(), static_cast<int>(args.size()), args.data());
        r.ok = true;
    } catch (const fake_host::host_error& e) {
        r.id = e.id;
        r.message = e.what();
    }
    r.progress = fake_host::host_screen().text;
    for (mxArray* a : plhs) r.out.emplace_back(a);
    return r;
}

std::vector<double> values_of(const mxArray* a) {
    const double* p = mxGetPr(a);
    return p ? std::vector<double>(p, p + mxGetNumberOfElements(a)) : std::vector<double>{};
}

std::vector<std::int32_t> int32s_of(const mxArray* a) {
    if (a == nullptr || mxGetClassID(a) != mxINT32_CLASS) return {};
    const auto* p = static_cast<const std::int32_t*>(mxGetData(a));
    return std::vector<std::int32_t>(p, p + mxGetNumberOfElements(a));
}

// The README's worked call: four vertices of a unit square, two triangles.
struct square {
    array_ptr vertices = make_matrix(3, 4, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    array_ptr triangles = make_matrix(3, 2, {1, 2, 3, 2, 4, 3});
    array_ptr normals = make_matrix(3, 4, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    array_ptr areas = make_matrix(1, 4, {1, 2, 3, 4});
    array_ptr dot_thresh = make_matrix(1, 1, {0.8660254037844387});
    array_ptr max_dist = make_matrix(1, 1, {1.2});
    std::vector<const mxArray*> six() const {
        return {vertices.get(), triangles.get(), normals.get(), areas.get(), dot_thresh.get(), max_dist.get()};
    }
};

raw_mesh grid_mesh(std::int32_t side) {
    floodsum::testing::grid_options o;
    o.rows = side;
    o.cols = side;
    o.components = 2;
    o.isolated = 3;
    o.degenerate_triangles = 0.05;
    return floodsum::testing::make_grid_mesh(o, 31);
}

using ModuleTest = fake_host::host_test;

// A call without arguments is refused with the function's usage, and so
// again after the module was unloaded and loaded anew, as a host's `clear`
// does.
TEST_F(ModuleTest, EveryModuleLoadsRefusesAWrongCallAndLoadsAgain) {
    for (const char* name : module_names) {
        for (int load = 0; load < 2; ++load) {
            const loaded_module module(module_path(name));
            const module_call r = call(module, 1, {});
            EXPECT_FALSE(r.ok) << name;
            EXPECT_EQ(r.id, "floodsum:usage") << name;
            EXPECT_EQ(r.message.rfind("Usage: ", 0), 0u) << name << ": " << r.message;
            EXPECT_NE(r.message.find(name), std::string::npos) << name << ": " << r.message;
            EXPECT_EQ(r.out[0], nullptr) << name;
        }
    }
}

TEST_F(ModuleTest, FloodsumAndFloodsumTileGiveTheWorkedCallsSums) {
    const square args;
    for (const char* name : {"floodsum", "floodsum_tile"}) {
        const loaded_module module(module_path(name));
        const module_call r = call(module, 1, args.six());
        ASSERT_TRUE(r.ok) << name << ": " << r.message;
        EXPECT_EQ(values_of(r.out[0].get()), (std::vector<double>{6, 7, 8, 9})) << name;
        EXPECT_EQ(r.progress, "0%\n") << name;
    }
}

// The module's normals and areas have the bits of the core's, on the
// square and on a grid large enough for several threads.
TEST_F(ModuleTest, VertexNormalsAndAreasHaveTheCoresBits) {
    fake_host::host_threads().value = 3;
    const loaded_module module(module_path("floodsum_vertex_normals_and_areas"));
    const raw_mesh grid = grid_mesh(60);
    const square small;
    const array_ptr vertices = make_matrix(3, grid.n, grid.vertices);
    const array_ptr triangles = make_matrix(3, grid.m, grid.triangles);
    const std::vector<double> four = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, corners = {1, 2, 3, 2, 4, 3};
    const struct {
        const mxArray* vertices;
        const mxArray* triangles;
        floodsum::mesh_arrays mesh;
    } cases[] = {{small.vertices.get(), small.triangles.get(), {four.data(), 4, corners.data(), 2, four.data()}},
                 {vertices.get(), triangles.get(), floodsum::testing::arrays_of(grid)}};
    for (const auto& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.mesh.n);
        std::vector<double> normals(3 * n), areas(n);
        floodsum::compute_vertex_normals_and_areas(c.mesh, normals.data(), areas.data());
        const module_call r = call(module, 2, {c.vertices, c.triangles});
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(floodsum::testing::first_difference(values_of(r.out[0].get()), normals), "");
        EXPECT_EQ(floodsum::testing::first_difference(values_of(r.out[1].get()), areas), "");
    }
}

// The module's plan is the core's, one-based; a tile count below 1 is
// refused with its own identifier.
// The reader's module as MATLAB builds it: the file's name through
// mxArrayToUTF8String, the outputs made without zeros and every element
// written, and a file's problem as its identifier.
TEST_F(ModuleTest, ReadMeshGivesTheFilesMeshAndNamesItsProblems) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("floodsum_module_test_" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "square.off").string();
    {
        std::ofstream off(file, std::ios::binary);
        off << "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0.5\n3 0 1 2\n3 1 3 2\n";
    }
    const loaded_module module(module_path("floodsum_read_mesh"));
    const array_ptr name(mxCreateString(file.c_str()));
    const module_call r = call(module, 2, {name.get()});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(mxGetM(r.out[0].get()), 3u);
    EXPECT_EQ(mxGetN(r.out[0].get()), 4u);
    EXPECT_EQ(values_of(r.out[0].get()), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5}));
    EXPECT_EQ(mxGetM(r.out[1].get()), 3u);
    EXPECT_EQ(int32s_of(r.out[1].get()), (std::vector<std::int32_t>{1, 2, 3, 2, 4, 3}));

    const array_ptr missing(mxCreateString((folder / "none.ply").string().c_str()));
    const array_ptr number = make_matrix(1, 1, {1});
    const struct {
        std::vector<const mxArray*> args;
        const char* id;
    } refusals[] = {
        {{missing.get()}, "floodsum:fileNotFound"},
        {{number.get()}, "floodsum:argumentClass"},
        {{name.get(), name.get()}, "floodsum:usage"},
    };
    for (const auto& refusal : refusals) {
        const module_call failed = call(module, 2, refusal.args);
        EXPECT_FALSE(failed.ok) << refusal.id;
        EXPECT_EQ(failed.id, refusal.id) << failed.message;
        EXPECT_EQ(failed.out[0], nullptr) << refusal.id;
    }
    std::filesystem::remove_all(folder);
}

TEST_F(ModuleTest, TilePlanIsTheCoresPlan) {
    fake_host::host_threads().value = 2;
    const loaded_module module(module_path("floodsum_tile_plan"));
    const raw_mesh grid = grid_mesh(50);
    const fake_host::call_arguments arrays(grid, 0.5, 1.5);
    const array_ptr tiles = make_matrix(1, 1, {4});
    std::vector<const mxArray*> args = arrays.list();
    args.push_back(tiles.get());
    const floodsum::tile_plan want = floodsum::plan_tiles(floodsum::testing::arrays_of(grid), 0.5, 1.5, 4);
    ASSERT_FALSE(want.whole);

    const module_call r = call(module, 1, args);
    ASSERT_TRUE(r.ok) << r.message;
    const mxArray* whole = mxGetField(r.out[0].get(), 0, "whole");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(mxGetClassID(whole), mxLOGICAL_CLASS);
    EXPECT_EQ(*static_cast<const unsigned char*>(mxGetData(whole)), 0);
    const mxArray* got = mxGetField(r.out[0].get(), 0, "tiles");
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(mxGetNumberOfElements(got), want.tiles.size());
    const auto one_based = [](std::vector<std::int32_t> values) {
        for (std::int32_t& v : values) ++v;
        return values;
    };
    for (std::size_t k = 0; k < want.tiles.size(); ++k) {
        const auto index = static_cast<mwIndex>(k);
        EXPECT_EQ(int32s_of(mxGetField(got, index, "vertex_ids")), one_based(want.tiles[k].vertex_ids)) << k;
        EXPECT_EQ(int32s_of(mxGetField(got, index, "seeds")), one_based(want.tiles[k].seeds)) << k;
        EXPECT_EQ(int32s_of(mxGetField(got, index, "triangles")), one_based(want.tiles[k].triangles)) << k;
        EXPECT_EQ(mxGetM(mxGetField(got, index, "triangles")), 3u) << k;
    }

    const array_ptr no_tiles = make_matrix(1, 1, {0});
    args.back() = no_tiles.get();
    const module_call refused = call(module, 1, args);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.id, "floodsum:badOption");
    EXPECT_EQ(refused.out[0], nullptr);
}

// The module's calls of the system's allocator, counted, and made to fail
// at the armed one: the module's operator new (its own copy of the C++
// runtime) reaches the system's through these imports.
using malloc_function = void* (*)(std::size_t);
using aligned_function = void* (*)(std::size_t, std::size_t);
malloc_function real_malloc = nullptr;
aligned_function real_aligned = nullptr;
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> fail_at{0};

bool fails_now() { return allocations.fetch_add(1) + 1 == fail_at.load(); }

void* counted_malloc(std::size_t size) { return fails_now() ? nullptr : real_malloc(size); }

// _aligned_malloc(size, alignment) on Windows; aligned_alloc(alignment,
// size) elsewhere. Either way the arguments pass through unchanged.
void* counted_aligned(std::size_t a, std::size_t b) { return fails_now() ? nullptr : real_aligned(a, b); }

#if defined(_WIN32)
const char* const aligned_name = "_aligned_malloc";
#else
const char* const aligned_name = "aligned_alloc";
#endif

// For k = 1, 2, ... the module's k-th allocation of a call fails, until k
// runs past what a call allocates: on one thread, and on several, where a
// failure may also hit a worker or the start of one (the count then varies
// a little with the scheduling, so the sweep ends after a run of calls
// that none failed). Every call that fails must end in
// floodsum:outOfMemory with no output and no host array left, and every
// call that returns must give the reference's bits.
TEST_F(ModuleTest, EveryFailedAllocationOfACallIsOutOfMemory) {
    const loaded_module module(module_path("floodsum"));
    fake_host::replaced_import malloc_import(module, "malloc", reinterpret_cast<void*>(&counted_malloc));
    ASSERT_NE(malloc_import.original, nullptr) << "the module imports no malloc";
    real_malloc = reinterpret_cast<malloc_function>(malloc_import.original);
    fake_host::replaced_import aligned_import(module, aligned_name, reinterpret_cast<void*>(&counted_aligned));
    real_aligned = reinterpret_cast<aligned_function>(aligned_import.original);

    floodsum::testing::grid_options o;
    o.rows = 12;
    o.cols = 12;
    o.components = 2;
    o.isolated = 3800;  // cost the flood nothing, and make the call start workers
    o.degenerate_triangles = 0.05;
    const raw_mesh raw = floodsum::testing::make_grid_mesh(o, 31);
    const fake_host::call_arguments arrays(raw, 0.5, 2.5);
    const std::vector<const mxArray*> args = arrays.list();
    std::ostringstream want_progress;
    const std::vector<double> want = floodsum::testing::reference_patch_areas(raw, 0.5, 2.5, want_progress);

    for (const double threads : {1.0, 3.0}) {
        fake_host::host_threads().value = threads;
        // One call first: what the module's runtime allocates once, on its
        // first use, is then behind it.
        fail_at = 0;
        ASSERT_TRUE(call(module, 1, args).ok);
        std::uint64_t failures = 0, last_failing = 0;
        int clean_in_a_row = 0;
        for (std::uint64_t k = 1; clean_in_a_row < 16 && k < 100000; ++k) {
            allocations = 0;
            fail_at = k;
            const module_call r = call(module, 1, args);
            const bool failed_one = allocations >= k;
            fail_at = 0;
            if (!failed_one) {
                ASSERT_TRUE(r.ok) << r.message;
                EXPECT_EQ(floodsum::testing::first_difference(values_of(r.out[0].get()), want), "");
                EXPECT_EQ(r.progress, want_progress.str());
                ++clean_in_a_row;
                continue;
            }
            clean_in_a_row = 0;
            last_failing = k;
            if (r.ok) {
                // The thread library may take a failed allocation in its
                // stride (winpthread's lazily made condition variable, when
                // no thread waits on it): then the sums must be whole.
                EXPECT_EQ(floodsum::testing::first_difference(values_of(r.out[0].get()), want), "")
                    << "k = " << k;
                continue;
            }
            ++failures;
            ASSERT_EQ(r.id, "floodsum:outOfMemory") << "k = " << k << ": " << r.message;
            EXPECT_EQ(r.out[0], nullptr) << "k = " << k;
        }
        ASSERT_EQ(clean_in_a_row, 16) << "the sweep hit its limit";
        EXPECT_GT(failures, 10u) << "the module's allocations were not counted";
        std::printf("thread setting %g: %llu failing calls, the last at k = %llu\n", threads,
                    static_cast<unsigned long long>(failures), static_cast<unsigned long long>(last_failing));
    }
}

}  // namespace
