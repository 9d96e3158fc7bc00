#include "platform/memory.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bf {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

void prefer_huge_pages(void* data, std::size_t size, std::size_t smallest) {
    if (size < smallest) return;
    auto start = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    std::uintptr_t end = (start + size) & ~(huge_page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

#else

void prefer_huge_pages(void*, std::size_t, std::size_t) {}

#endif

#if defined(__GLIBC__)

void tune_allocator() {
    constexpr int kept_in_heap = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, kept_in_heap);
    mallopt(M_TRIM_THRESHOLD, 8 * kept_in_heap);
    mallopt(M_TOP_PAD, kept_in_heap);
}

#else

void tune_allocator() {}

#endif

}  // namespace bf
