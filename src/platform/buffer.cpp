#include "platform/buffer.hpp"

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>

#include "platform/memory.hpp"
#include "platform/streams.hpp"

namespace bf {

namespace {

constexpr std::size_t cache_line = 64;

// The start of the buffer's first whole cache line.
std::uint8_t* line_start(GrowingBuffer& buffer) {
    auto at = reinterpret_cast<std::uintptr_t>(buffer.storage.get());
    return buffer.storage.get() + ((cache_line - at % cache_line) % cache_line);
}

// Room for `size` bytes after the first `lead` bytes of a cache line.
std::uint8_t* reserve_room(GrowingBuffer& buffer, std::size_t lead, std::size_t size) {
    std::size_t needed = size + 2 * cache_line;
    if (needed > buffer.capacity) {
        needed = std::max(needed, buffer.capacity + buffer.capacity / 2);
        buffer.storage = std::make_unique_for_overwrite<std::uint8_t[]>(needed);
        buffer.capacity = needed;
        prefer_huge_pages(buffer.storage.get(), needed);
    }
    return line_start(buffer) + lead;
}

}  // namespace

bool read_stream_at(std::FILE* f, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                    std::span<const std::uint8_t>& bytes) {
    std::uint8_t* at = reserve_room(buffer, offset % cache_line, size);
    if (!seek_stream(f, offset)) return false;
    if (size != 0 && std::fread(at, 1, size, f) != size) return false;
    bytes = {at, size};
    return true;
}

#if defined(_WIN32)

bool read_stream_positioned(std::FILE* f, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                            std::span<const std::uint8_t>& bytes) {
    return read_stream_at(f, offset, size, buffer, bytes);
}

#else

bool read_stream_positioned(std::FILE* f, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                            std::span<const std::uint8_t>& bytes) {
    std::uint8_t* at = reserve_room(buffer, offset % cache_line, size);
    for (std::size_t done = 0; done < size;) {
        ssize_t n = pread(fileno(f), at + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    bytes = {at, size};
    return true;
}

#endif

}  // namespace bf
