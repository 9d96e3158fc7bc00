#include "platform/memory.hpp"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bf {

namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;

}  // namespace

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

namespace {

constexpr std::size_t aligned_from = std::size_t{4} << 20;

}  // namespace

void* allocate_filled_whole(std::size_t size) {
    if (size < aligned_from) return ::operator new(size);
    void* data = ::operator new (size, std::align_val_t{huge_page});
    prefer_huge_pages(data, size, aligned_from);
    return data;
}

void free_filled_whole(void* data, std::size_t size) noexcept {
    if (size < aligned_from)
        ::operator delete(data);
    else
        ::operator delete (data, std::align_val_t{huge_page});
}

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
