// Where a pass reads a model from: a file read a window at a time, an archive member or an image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bf {

// `size` bytes, walked from the front. `fetch` gives the `size` bytes from `offset` on (never past the end, never
// none), valid until its next call, or fewer when they cannot be read.
struct InputSource {
    std::span<const std::uint8_t> (*fetch)(void* context, std::uint64_t offset, std::size_t size);
    void* context;
    std::uint64_t size;
};

// An image in memory as a source: every fetch is a part of it, and none fails. The bytes must outlive the source.
InputSource memory_source(std::span<const std::uint8_t> image);

}  // namespace bf
