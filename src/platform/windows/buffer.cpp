#include "platform/buffer.hpp"

namespace bf {

// No positioned read here: the stream is seeked and read, so the caller keeps the threads apart.
const bool positioned_reads_share = true;

bool read_stream_positioned(std::FILE* f, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                            std::span<const std::uint8_t>& bytes) {
    return read_stream_at(f, offset, size, buffer, bytes);
}

}  // namespace bf
