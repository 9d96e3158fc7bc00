/*
 * Positions, measures and cuts streams through each platform's own calls, and opens files for
 * reading. Measuring leaves the stream at its end, so a caller has to seek before it reads on.
 */
#include "platform/streams.hpp"

#include <limits>

#if defined(_WIN32)
#include <io.h>
#include <stdio.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace bf {

#if defined(_WIN32)

bool seek_stream(std::FILE* f, std::uint64_t offset) {
    // An offset past the signed maximum would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::optional<std::uint64_t> stream_length(std::FILE* f) {
    if (_fseeki64(f, 0, SEEK_END) != 0) return std::nullopt;
    __int64 end = _ftelli64(f);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

bool truncate_stream(std::FILE* f, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
    // Flushed before the cut, or bytes still buffered could lengthen the file again afterwards.
    return std::fflush(f) == 0 && _chsize_s(_fileno(f), static_cast<__int64>(length)) == 0;
}

#else

bool seek_stream(std::FILE* f, std::uint64_t offset) {
    // The limit comes from the type because off_t may have only 32 bits.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::optional<std::uint64_t> stream_length(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return std::nullopt;
    off_t end = ftello(f);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

bool truncate_stream(std::FILE* f, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return std::fflush(f) == 0 && ftruncate(fileno(f), static_cast<off_t>(length)) == 0;
}

#endif

FilePtr open_for_reading(const std::filesystem::path& path) {
    std::error_code ec;
    // On POSIX systems fopen may open a folder and only the read then fails, so folders are turned
    // away first. If the check itself fails, fopen decides.
    if (std::filesystem::is_directory(path, ec)) return nullptr;
    return FilePtr(std::fopen(path.string().c_str(), "rb"));
}

}  // namespace bf
