// Giving the heap's free memory back to the system, and large temporaries
// on huge pages.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "util/uninitialised_vector.hpp"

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

// An allocator whose blocks of huge_block_from bytes and more start on a
// 2 MiB boundary and are offered to the kernel for huge pages (Linux);
// smaller blocks, and every block elsewhere, are the standard allocator's.
// As with uninitialised_allocator, resize() leaves new elements unwritten.
// A block on huge pages takes one page fault per 2 MiB instead of one per
// 4 KiB; its tail, short of a whole huge page, stays on small pages, so it
// holds no more memory than the standard block. Meant for the temporaries
// of a pass that fills them at once.
template <class T>
struct huge_page_allocator : uninitialised_allocator<T> {
    template <class U>
    struct rebind {
        using other = huge_page_allocator<U>;
    };
    static constexpr std::size_t huge_page = std::size_t{1} << 21;
    static constexpr std::size_t huge_block_from = 4 * huge_page;

    huge_page_allocator() = default;
    template <class U>
    huge_page_allocator(const huge_page_allocator<U>&) noexcept {}

    static bool on_huge_pages(std::size_t count) {
#if defined(__linux__)
        return count >= huge_block_from / sizeof(T);
#else
        (void)count;
        return false;
#endif
    }
    // Throws std::bad_alloc (or std::bad_array_new_length) when memory
    // runs out.
    T* allocate(std::size_t count) {
#if defined(__linux__)
        if (on_huge_pages(count)) {
            if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
            void* block = nullptr;
            if (posix_memalign(&block, huge_page, count * sizeof(T)) != 0) throw std::bad_alloc();
            // Only whole huge pages: the tail stays on small ones. Advice
            // the kernel does not take leaves the block as it was.
            madvise(block, count * sizeof(T) / huge_page * huge_page, MADV_HUGEPAGE);
            return static_cast<T*>(block);
        }
#endif
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if (on_huge_pages(count))
            std::free(block);
        else
            std::allocator<T>().deallocate(block, count);
    }
};

// A vector on huge_page_allocator.
template <class T>
using huge_page_vector = std::vector<T, huge_page_allocator<T>>;

}  // namespace floodsum
