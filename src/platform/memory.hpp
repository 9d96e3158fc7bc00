// Hints about large buffers to the system's memory manager.
#pragma once

#include <cstddef>

namespace bf {

// Asks for the buffer to be backed by huge pages where the system offers them, so that filling a buffer of
// hundreds of megabytes takes a few hundred page faults instead of one per 4 KiB page, and freeing it is as
// quick. Only whole huge pages inside the buffer are affected; buffers below `smallest` and other systems are
// left as they are. A hint: nothing about the buffer's contents or use changes.
//
// Below 32 MiB a buffer may live on the ordinary heap, whose mapping is better left in one piece; a buffer that
// is filled whole as soon as it is made (an archive's index) gains enough from 4 MiB on.
inline constexpr std::size_t hinted_from = std::size_t{32} << 20;
inline constexpr std::size_t hinted_from_when_filled = std::size_t{4} << 20;
void prefer_huge_pages(void* data, std::size_t size, std::size_t smallest = hinted_from);

// Settles how the allocator serves the process's buffers, once, before any thread starts. With the C library's
// defaults, buffers from 128 KiB up are mapped on their own and given back to the system when freed; a run that
// cycles through thousands of them pays for every mapping twice, and unmapping from a process whose threads ran
// on many cores interrupts every one of those cores. Buffers below 1 MiB (a batch of small archive members) are
// then kept in the heap for reuse, and the heap is given back once 8 MiB of it lie free at its end. Larger
// buffers are mapped as before, so that what they held does not stay with the process. A heap grows 4 MiB at a
// time rather than a few pages: each growth changes the process's mappings, which stalls every thread taking a
// page fault meanwhile, and workers growing their heaps page by page stalled one another for milliseconds. Room
// a heap has and does not use costs no memory.
void tune_allocator();

}  // namespace bf
