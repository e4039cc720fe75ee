// What the processor running the module can do beyond the baseline it is
// built for (generic x86-64, as MATLAB's mex builds), asked at run time.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define FLOODSUM_X86_64 1
#endif

// Marks a function built for AVX2 where the rest of the module is not, to
// be called only where the processor has it (GCC and Clang need the
// attribute; MSVC compiles these intrinsics anywhere).
#if defined(FLOODSUM_X86_64) && (defined(__GNUC__) || defined(__clang__))
#define FLOODSUM_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define FLOODSUM_TARGET_AVX2
#endif

namespace floodsum {

// True on an x86-64 processor with AVX2 whose system saves its registers.
bool processor_has_avx2();

// True on an x86-64 processor with the one-instruction bit count (popcnt).
bool processor_has_popcount();

}  // namespace floodsum
