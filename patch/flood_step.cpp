#include "patch/flood_step.hpp"

#include <stdexcept>
#include <string>

#include "patch/gates.hpp"
#include "util/processor.hpp"

#if defined(FLOODSUM_X86_64)
#include <immintrin.h>
#endif

namespace floodsum {

namespace {

// One neighbour, with the expressions of patch/gates.hpp. Appends w to
// `admitted` at `kept` and returns kept + 1 if it passes, else kept.
inline std::size_t gate_one(const patch_vertex* vertices, const patch_vertex& seed, double r2,
                            double dot_thresh, std::int32_t w, std::int32_t* admitted,
                            std::size_t kept) {
    const patch_vertex& pw = vertices[w];
    const double d2 = squared_distance(seed.position, pw.position);
    const double dot = normal_dot(pw.normal, seed.normal);
    admitted[kept] = w;
    return kept + passes_both_gates(d2, r2, dot, dot_thresh);
}

// Appends candidates[0 .. lanes) to `admitted` in order, each kept where
// its bit of `passed` is set.
template <int lanes>
inline std::size_t keep_passed(const std::int32_t* candidates, int passed, std::int32_t* admitted,
                               std::size_t kept) {
    for (int lane = 0; lane < lanes; ++lane) {
        admitted[kept] = candidates[lane];
        kept += static_cast<std::size_t>((passed >> lane) & 1);
    }
    return kept;
}

#if defined(FLOODSUM_X86_64)

// The lanes compute, each on its own, the operations of gates.hpp in its
// order: subtract, square, (x + y) + z for the distance, (y + x) + z for the
// dot product; the distance gate is not(d2 > r2), ordered compare, so a NaN
// passes it, and the normal gate dot > dot_thresh fails a NaN.
std::size_t gate_sse2(const patch_vertex* vertices, const patch_vertex& seed, double r2,
                      double dot_thresh, const std::int32_t* candidates, std::size_t count,
                      std::int32_t* admitted) {
    const __m128d sx = _mm_set1_pd(seed.position.x), sy = _mm_set1_pd(seed.position.y),
                  sz = _mm_set1_pd(seed.position.z);
    const __m128d nx = _mm_set1_pd(seed.normal.x), ny = _mm_set1_pd(seed.normal.y),
                  nz = _mm_set1_pd(seed.normal.z);
    const __m128d r2v = _mm_set1_pd(r2), tv = _mm_set1_pd(dot_thresh);
    std::size_t kept = 0, i = 0;
    for (; i + 2 <= count; i += 2) {
        // Each record is six doubles in a row: x y | z nx | ny nz.
        const double* a = &vertices[candidates[i]].position.x;
        const double* b = &vertices[candidates[i + 1]].position.x;
        const __m128d a0 = _mm_loadu_pd(a), a1 = _mm_loadu_pd(a + 2), a2 = _mm_loadu_pd(a + 4);
        const __m128d b0 = _mm_loadu_pd(b), b1 = _mm_loadu_pd(b + 2), b2 = _mm_loadu_pd(b + 4);
        const __m128d dx = _mm_sub_pd(sx, _mm_unpacklo_pd(a0, b0));
        const __m128d dy = _mm_sub_pd(sy, _mm_unpackhi_pd(a0, b0));
        const __m128d dz = _mm_sub_pd(sz, _mm_unpacklo_pd(a1, b1));
        const __m128d d2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)),
                                      _mm_mul_pd(dz, dz));
        const __m128d dot = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(a2, b2), ny), _mm_mul_pd(_mm_unpackhi_pd(a1, b1), nx)),
            _mm_mul_pd(_mm_unpackhi_pd(a2, b2), nz));
        const __m128d pass = _mm_andnot_pd(_mm_cmpgt_pd(d2, r2v), _mm_cmpgt_pd(dot, tv));
        kept = keep_passed<2>(candidates + i, _mm_movemask_pd(pass), admitted, kept);
    }
    if (i < count) kept = gate_one(vertices, seed, r2, dot_thresh, candidates[i], admitted, kept);
    return kept;
}

// Four lanes: the same operations as gate_sse2, in 256-bit registers.
FLOODSUM_TARGET_AVX
std::size_t gate_avx(const patch_vertex* vertices, const patch_vertex& seed, double r2,
                     double dot_thresh, const std::int32_t* candidates, std::size_t count,
                     std::int32_t* admitted) {
    const __m256d sx = _mm256_set1_pd(seed.position.x), sy = _mm256_set1_pd(seed.position.y),
                  sz = _mm256_set1_pd(seed.position.z);
    const __m256d nx = _mm256_set1_pd(seed.normal.x), ny = _mm256_set1_pd(seed.normal.y),
                  nz = _mm256_set1_pd(seed.normal.z);
    const __m256d r2v = _mm256_set1_pd(r2), tv = _mm256_set1_pd(dot_thresh);
    std::size_t kept = 0, i = 0;
    for (; i + 4 <= count; i += 4) {
        const double* a = &vertices[candidates[i]].position.x;
        const double* b = &vertices[candidates[i + 1]].position.x;
        const double* c = &vertices[candidates[i + 2]].position.x;
        const double* d = &vertices[candidates[i + 3]].position.x;
        // Pair j of a record in the low half and of the record two lanes
        // on in the high half; unpacking a with b then puts lane k's value
        // in lane k.
        __m256d ac[3], bd[3];
        for (int j = 0; j < 3; ++j) {
            ac[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a + 2 * j)),
                                         _mm_loadu_pd(c + 2 * j), 1);
            bd[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b + 2 * j)),
                                         _mm_loadu_pd(d + 2 * j), 1);
        }
        const __m256d dx = _mm256_sub_pd(sx, _mm256_unpacklo_pd(ac[0], bd[0]));
        const __m256d dy = _mm256_sub_pd(sy, _mm256_unpackhi_pd(ac[0], bd[0]));
        const __m256d dz = _mm256_sub_pd(sz, _mm256_unpacklo_pd(ac[1], bd[1]));
        const __m256d d2 = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
        const __m256d dot = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_unpacklo_pd(ac[2], bd[2]), ny),
                          _mm256_mul_pd(_mm256_unpackhi_pd(ac[1], bd[1]), nx)),
            _mm256_mul_pd(_mm256_unpackhi_pd(ac[2], bd[2]), nz));
        const __m256d pass = _mm256_andnot_pd(_mm256_cmp_pd(d2, r2v, _CMP_GT_OQ),
                                              _mm256_cmp_pd(dot, tv, _CMP_GT_OQ));
        kept = keep_passed<4>(candidates + i, _mm256_movemask_pd(pass), admitted, kept);
    }
    for (; i < count; ++i)
        kept = gate_one(vertices, seed, r2, dot_thresh, candidates[i], admitted, kept);
    return kept;
}

#endif  // FLOODSUM_X86_64

bool runs_here(flood_kernel kernel) {
    switch (kernel) {
    case flood_kernel::automatic:
    case flood_kernel::scalar:
        return true;
#if defined(FLOODSUM_X86_64)
    case flood_kernel::sse2:
        return true;
    case flood_kernel::avx: {
        static const bool has_avx = processor_has_avx();
        return has_avx;
    }
#endif
    default:
        return false;
    }
}

}  // namespace

const char* flood_kernel_name(flood_kernel kernel) {
    switch (kernel) {
    case flood_kernel::automatic: return "automatic";
    case flood_kernel::scalar: return "scalar";
    case flood_kernel::sse2: return "sse2";
    case flood_kernel::avx: return "avx";
    }
    return "unknown";
}

std::vector<flood_kernel> flood_kernels_here() {
    std::vector<flood_kernel> kernels;
    for (const flood_kernel k : {flood_kernel::scalar, flood_kernel::sse2, flood_kernel::avx})
        if (runs_here(k)) kernels.push_back(k);
    return kernels;
}

gate_batch_function gate_batch_for(flood_kernel kernel) {
    if (!runs_here(kernel))
        throw std::invalid_argument(std::string("gate_batch_for(): the ") +
                                    flood_kernel_name(kernel) + " kernel does not run here.");
    switch (kernel) {
#if defined(FLOODSUM_X86_64)
    case flood_kernel::sse2:
        return gate_sse2;
    case flood_kernel::avx:
        return gate_avx;
#endif
    default:
        // `automatic` is the unbatched walk: measured on the grid and the
        // subdivided bunny, in each numbering, it beat both batch kernels
        // (the gates are a small share of the time; the ring walk's
        // visited test is most of it).
        return nullptr;
    }
}

}  // namespace floodsum
