/*
 * Fills a growing buffer from a file offset with pread, which leaves the descriptor's own position
 * alone.
 */
#include "platform/buffer.hpp"

#include <unistd.h>

#include <cerrno>

namespace bf {

const bool positioned_reads_share = false;

bool read_stream_positioned(std::FILE* f, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                            std::span<const std::uint8_t>& bytes) {
    std::uint8_t* at = room_at(buffer, offset, size);
    for (std::size_t done = 0; done < size;) {
        ssize_t n = pread(fileno(f), at + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before `size` bytes; `bytes` is then left as it was.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    bytes = {at, size};
    return true;
}

}  // namespace bf
