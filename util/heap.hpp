// Giving the heap's free memory back to the system.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace floodsum {

// Returns the free pages of the process's heap to the system, where the C
// library allows it (glibc); elsewhere does nothing. glibc serves large
// requests from free heap space it keeps and keeps that space resident
// once it is freed again, so the temporaries of one pass would otherwise
// stay resident beside the arrays of the next. Costs a few milliseconds on
// a heap of a few hundred MB: call it after large temporaries only.
inline void release_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace floodsum
