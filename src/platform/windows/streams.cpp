/*
 * Seeks, measures, cuts and writes C streams with 64-bit offsets, and opens files for reading.
 * Offsets arrive unsigned while the C runtime takes signed ones, so larger values are refused
 * before the cast could make them negative.
 */
#include "platform/streams.hpp"

#include <io.h>
#include <stdio.h>

#include <limits>

#include "platform/windows/win32_files.hpp"

namespace bf {

bool seek_stream(std::FILE* f, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
}

// Measured by seeking to the end, and the position stays there: seek again before the next read or
// write.
std::optional<std::uint64_t> stream_length(std::FILE* f) {
    if (_fseeki64(f, 0, SEEK_END) != 0) return std::nullopt;
    __int64 end = _ftelli64(f);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

bool truncate_stream(std::FILE* f, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
    // Buffered bytes must reach the file before the cut; written later, they could lengthen it
    // again.
    return std::fflush(f) == 0 && _chsize_s(_fileno(f), static_cast<__int64>(length)) == 0;
}

bool write_stream_at(std::FILE* f, std::uint64_t offset, std::span<const std::uint8_t> first,
                     std::span<const std::uint8_t> second) {
    auto put = [f](std::span<const std::uint8_t> s) {
        // An empty span may have a null pointer, so it counts as written without a call to fwrite.
        return s.empty() || std::fwrite(s.data(), 1, s.size(), f) == s.size();
    };
    return seek_stream(f, offset) && put(first) && put(second);
}

// Writes from the current position and stops at the first short part. With parts of 10 and 20
// bytes and only 5 of the second written, the result is 15.
std::uint64_t write_stream_parts(std::FILE* f, std::span<const std::span<const std::uint8_t>> parts) {
    std::uint64_t written = 0;
    for (std::span<const std::uint8_t> part : parts) {
        std::size_t done = part.empty() ? 0 : std::fwrite(part.data(), 1, part.size(), f);
        written += done;
        if (done != part.size()) break;
    }
    return written;
}

bool reserve_stream_blocks(std::FILE*, std::uint64_t) { return false; }

SystemFailure open_for_reading(const std::filesystem::path& path, FilePtr& file) {
    std::FILE* f = nullptr;
    if (SystemFailure failed = windows::open_for_reading(path, f)) return failed;
    file.reset(f);
    (void)std::setvbuf(f, nullptr, _IONBF, 0);
    // The stream has no buffer, so each read goes to the file.
    return std::nullopt;
}

}  // namespace bf
