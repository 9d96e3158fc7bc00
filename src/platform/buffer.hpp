// A byte buffer reused from one model to the next, and reads of a stream's bytes into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

namespace bf {

// Grows to the largest size asked of it and never shrinks, so a folder or an archive pays for fresh memory (its
// page faults) once instead of once per model. Never zero-filled: every byte handed out is read first.
struct GrowingBuffer {
    std::unique_ptr<std::uint8_t[]> storage;
    std::size_t capacity = 0;  // bytes of `storage`
};

// Reads `size` bytes of `f` from `offset` into `buffer`, grown as needed, and sets `bytes` to them. The bytes
// are placed at the same position within a cache line as they hold in the file: a copy out of the system's file
// cache into a destination a few bytes ahead of its source runs several times slower on some processors. Bytes
// read before into the buffer are lost. False on a failed seek or a short read.
bool read_stream_at(std::FILE* f, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                    std::span<const std::uint8_t>& bytes);

// The same without moving the stream's position, so several threads may read one stream at once (a positioned
// read of its descriptor). Where the system has none, the stream is seeked and read as above: the caller must
// then keep the threads apart. `positioned_reads_share` tells which.
bool read_stream_positioned(std::FILE* f, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                            std::span<const std::uint8_t>& bytes);
extern const bool positioned_reads_share;

// Room in `buffer`, grown as needed, for `size` bytes that lie at `offset` of a file, placed at the same position
// within a cache line. Bytes held before are lost.
std::uint8_t* room_at(GrowingBuffer& buffer, std::uint64_t offset, std::size_t size);

}  // namespace bf
