#include "platform/memory.hpp"

namespace bf {

// The system gives large pages only to a process granted the right to lock memory: no hint is given.
void prefer_huge_pages(void*, std::size_t, std::size_t) {}

// Nothing to settle: the C runtime's heap takes no thresholds.
void tune_allocator() {}

}  // namespace bf
