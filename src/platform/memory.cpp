/*
 * Serves buffers from 4 MiB up aligned to huge pages, smaller ones from the plain heap.
 */
#include "platform/memory.hpp"

#include <new>

namespace bf {

namespace {

constexpr std::size_t aligned_from = std::size_t{4} << 20;

}  // namespace

void* allocate_filled_whole(std::size_t size) {
    if (size < aligned_from) return ::operator new(size);
    void* data = ::operator new (size, std::align_val_t{huge_page});
    prefer_huge_pages(data, size, aligned_from);
    return data;
}

// `size` must be the size allocated: it alone picks the delete that matches the new.
void free_filled_whole(void* data, std::size_t size) noexcept {
    if (size < aligned_from)
        ::operator delete(data);
    else
        ::operator delete (data, std::align_val_t{huge_page});
}

}  // namespace bf
