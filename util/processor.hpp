// What the processor running the module can do beyond the baseline it is
// built for (generic x86-64, as MATLAB's mex builds), asked at run time.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define FLOODSUM_X86_64 1
#endif

namespace floodsum {

// True on an x86-64 processor with AVX whose system saves its registers.
bool processor_has_avx();

// True on an x86-64 processor with AVX2 whose system saves its registers.
bool processor_has_avx2();

// True on an x86-64 processor with the one-instruction bit count (popcnt).
bool processor_has_popcount();

}  // namespace floodsum
