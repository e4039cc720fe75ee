#include "util/processor.hpp"

#if defined(FLOODSUM_X86_64) && defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#include <immintrin.h>
#endif

namespace floodsum {

#if defined(FLOODSUM_X86_64) && defined(_MSC_VER) && !defined(__clang__)

namespace {

// The feature bits of cpuid leaf 1 that describe the processor (ECX).
int leaf_1_features() {
    int info[4];
    __cpuid(info, 1);
    return info[2];
}

// AVX, and a system that saves its registers.
bool processor_has_avx() {
    const int features = leaf_1_features();
    const bool avx = (features & (1 << 28)) != 0, os_saves = (features & (1 << 27)) != 0;
    // The order matters: _xgetbv faults unless os_saves is set. Mask 6 wants both XMM and YMM
    // state enabled, so 7 passes and 3 fails.
    return avx && os_saves && (_xgetbv(0) & 6) == 6;
}

}  // namespace

bool processor_has_avx2() {
    int info[4];
    __cpuidex(info, 7, 0);
    // The AVX2 bit says nothing about the system saving YMM registers; processor_has_avx() covers
    // that.
    return processor_has_avx() && (info[1] & (1 << 5)) != 0;
}

bool processor_has_popcount() { return (leaf_1_features() & (1 << 23)) != 0; }

#elif defined(FLOODSUM_X86_64)

bool processor_has_avx2() { return __builtin_cpu_supports("avx2"); }

bool processor_has_popcount() { return __builtin_cpu_supports("popcnt"); }

#else

bool processor_has_avx2() { return false; }

bool processor_has_popcount() { return false; }

#endif

}  // namespace floodsum
