// libFuzzer target for the batch gate kernels: a batch of vertex records
// with any values (NaN, infinities, signed zeros, subnormals, huge ones),
// a seed, and thresholds that are often a pair's own squared distance or
// dot product or one rounding either side of it, where a lane that rounds
// or compares differently would decide otherwise. Every batch kernel this
// machine runs must admit exactly the candidates, in order, that the gates
// of patch/gates.hpp admit one by one; anything else traps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "byte_reader.hpp"
#include "patch/flood_step.hpp"
#include "patch/gates.hpp"

namespace {

using floodsum::patch_vertex;

// A threshold: any value, or a pair's own gate value, its neighbour below
// or its neighbour above.
double threshold(floodsum::fuzzing::byte_reader& in, const std::vector<double>& values) {
    const std::uint8_t k = in.byte();
    if (values.empty() || k % 4 == 0) return in.any_double();
    const double v = values[in.byte() % values.size()];
    constexpr double inf = std::numeric_limits<double>::infinity();
    return k % 4 == 1 ? v : k % 4 == 2 ? std::nextafter(v, -inf) : std::nextafter(v, inf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    floodsum::fuzzing::byte_reader in(data, size);
    const std::size_t records = 1 + in.byte() % 12;
    std::vector<patch_vertex> vertices(records);
    for (patch_vertex& v : vertices) {
        const bool raw = (in.byte() & 1) != 0;
        double* slots[] = {&v.position.x, &v.position.y, &v.position.z,
                           &v.normal.x,   &v.normal.y,   &v.normal.z};
        for (double* slot : slots) *slot = raw ? in.raw_double() : in.any_double();
    }
    const patch_vertex& seed = vertices[in.byte() % records];
    std::vector<std::int32_t> candidates(in.byte() % 16);
    for (std::int32_t& c : candidates) c = static_cast<std::int32_t>(in.byte() % records);

    std::vector<double> d2s, dots;
    for (const patch_vertex& w : vertices) {
        d2s.push_back(floodsum::squared_distance(seed.position, w.position));
        dots.push_back(floodsum::normal_dot(w.normal, seed.normal));
    }
    const double r2 = threshold(in, d2s);
    const double dot_thresh = threshold(in, dots);

    std::vector<std::int32_t> want;
    for (const std::int32_t c : candidates) {
        const std::size_t i = static_cast<std::size_t>(c);
        if (floodsum::passes_distance_gate(d2s[i], r2) && floodsum::passes_normal_gate(dots[i], dot_thresh))
            want.push_back(c);
    }
    for (const floodsum::flood_kernel kernel : floodsum::flood_kernels_here()) {
        const floodsum::gate_batch_function gate = floodsum::gate_batch_for(kernel);
        if (gate == nullptr) continue;
        std::vector<std::int32_t> got(candidates.size());
        got.resize(gate(vertices.data(), seed, r2, dot_thresh, candidates.data(), candidates.size(),
                        got.data()));
        if (got != want) {
            std::fprintf(stderr, "fuzz_gates: the %s kernel admits %zu of %zu candidates, the gates %zu\n",
                         floodsum::flood_kernel_name(kernel), got.size(), candidates.size(), want.size());
            __builtin_trap();
        }
    }
    return 0;
}
