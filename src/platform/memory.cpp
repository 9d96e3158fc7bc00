#include "platform/memory.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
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

}  // namespace bf
