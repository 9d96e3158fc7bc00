/*
 * Places a stretch of a file in a reused buffer, its address and file offset equal modulo 64, then
 * reads it there.
 */
#include "platform/buffer.hpp"

#include <algorithm>

#include "platform/streams.hpp"

namespace bf {

namespace {

constexpr std::size_t cache_line = 64;

// The start of the buffer's first whole cache line.
std::uint8_t* line_start(GrowingBuffer& buffer) {
    auto at = reinterpret_cast<std::uintptr_t>(buffer.storage.get());
    // A start 16 bytes past a line skips 48; the outer remainder makes an aligned one skip 0, not
    // 64.
    return buffer.storage.get() + ((cache_line - at % cache_line) % cache_line);
}

}  // namespace

std::uint8_t* room_at(GrowingBuffer& buffer, std::uint64_t offset, std::size_t size) {
    // Reaching the line start takes at most 63 bytes and the offset within it 63 more, 126 of
    // these 128.
    std::size_t needed = size + 2 * cache_line;
    if (needed > buffer.capacity) {
        needed = std::max(needed, buffer.capacity + buffer.capacity / 2);
        buffer.storage = std::make_unique_for_overwrite<std::uint8_t[]>(needed);
        buffer.capacity = needed;
    }
    return line_start(buffer) + offset % cache_line;
}

bool read_stream_at(std::FILE* f, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                    std::span<const std::uint8_t>& bytes) {
    std::uint8_t* at = room_at(buffer, offset, size);
    if (!seek_stream(f, offset)) return false;
    // On failure `bytes` keeps its old value, which may point into storage already replaced.
    if (size != 0 && std::fread(at, 1, size, f) != size) return false;
    bytes = {at, size};
    return true;
}

}  // namespace bf
