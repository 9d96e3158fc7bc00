// Hints about large buffers to the system's memory manager.
#pragma once

#include <cstddef>

namespace bf {

// The size of a huge page where the system has them (2 MiB on x86-64 and on 64-bit Arm with 4 KiB pages).
inline constexpr std::size_t huge_page = std::size_t{2} << 20;

// Asks for the buffer to be backed by huge pages where the system offers them, so that filling a buffer of
// hundreds of megabytes takes a few hundred page faults instead of one per 4 KiB page, and freeing it is as
// quick. Only whole huge pages inside the buffer are affected; buffers below `smallest` and other systems are
// left as they are. A hint: nothing about the buffer's contents or use changes.
//
// Below 32 MiB a buffer may live on the ordinary heap, whose mapping is better left in one piece.
inline constexpr std::size_t hinted_from = std::size_t{32} << 20;
void prefer_huge_pages(void* data, std::size_t size, std::size_t smallest = hinted_from);

// Memory for a buffer filled whole as soon as it is made (an archive's index): from 4 MiB on, it starts on a huge
// page boundary and has the hint, so that huge pages back it from its first byte. A fresh small page can cost a
// few microseconds on a virtual machine, and a 100,000-entry index takes over a thousand of them.
void* allocate_filled_whole(std::size_t size);
void free_filled_whole(void* data, std::size_t size) noexcept;

template <class T>
struct FilledWholeAllocator {
    using value_type = T;
    FilledWholeAllocator() = default;
    template <class U>
    FilledWholeAllocator(const FilledWholeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_filled_whole(n * sizeof(T))); }
    void deallocate(T* data, std::size_t n) noexcept { free_filled_whole(data, n * sizeof(T)); }
    friend bool operator==(const FilledWholeAllocator&, const FilledWholeAllocator&) { return true; }
};

// Settles how the allocator serves the process's buffers, once, before any thread starts. With the C library's
// defaults, buffers from 128 KiB up are mapped on their own and given back to the system when freed; a run that
// cycles through thousands of them pays for every mapping twice, and unmapping from a process whose threads ran
// on many cores interrupts every one of those cores. Buffers below 1 MiB (a batch of small archive members) are
// then kept in the heap for reuse, and the heap is given back once 8 MiB of it lie free at its end. Larger
// buffers are mapped as before, so that what they held does not stay with the process. A heap grows 1 MiB at a
// time rather than a few pages: each growth changes the process's mappings, which stalls every thread taking a
// page fault meanwhile, and workers growing their heaps page by page stalled one another for milliseconds. More
// than that at a time left the heaps holding more than the memory bound allows.
void tune_allocator();

}  // namespace bf
