/*
 * Tunes glibc's allocator, and does nothing elsewhere.
 */
#include "platform/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bf {

#if defined(__GLIBC__)

void tune_allocator() {
    constexpr int kept_in_heap = 1 << 20;
    // Setting this also stops glibc from moving the threshold by itself.
    mallopt(M_MMAP_THRESHOLD, kept_in_heap);
    mallopt(M_TRIM_THRESHOLD, 8 * kept_in_heap);
    mallopt(M_TOP_PAD, kept_in_heap);
}

#else

void tune_allocator() {}

#endif

}  // namespace bf
