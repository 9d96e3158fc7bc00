// How the system's memory manager serves the process's buffers.
#pragma once

namespace bf {

// Settles how the allocator serves the process's buffers, once, before any thread starts. With the C library's
// defaults, buffers from 128 KiB up are mapped on their own and given back to the system when freed; a run that
// cycles through thousands of them pays for every mapping twice, and unmapping from a process whose threads ran
// on many cores interrupts every one of those cores. Buffers below 1 MiB (a batch of small archive members) are
// then kept in the heap for reuse, and the heap is given back once 8 MiB of it lie free at its end. Larger
// buffers are mapped as before, so that what they held does not stay with the process. A heap grows 1 MiB at a
// time rather than a few pages: each growth changes the process's mappings, which stalls every thread taking a
// page fault meanwhile, and workers growing their heaps page by page stalled one another for milliseconds. More
// than that at a time left the heaps holding more than the memory bound allows.
//
// No buffer asks for huge pages: where the system's memory is fragmented, a huge page is found by compacting
// memory while the page fault waits, and filling a fresh buffer of 64 MiB so took four times as long as with
// small pages.
void tune_allocator();

}  // namespace bf
