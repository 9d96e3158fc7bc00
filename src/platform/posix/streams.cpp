#include "platform/streams.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace bf {

bool seek_stream(std::FILE* f, std::uint64_t offset) {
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

// Below this, reserving the blocks costs about what it saves.
constexpr std::uint64_t smallest_reserved = std::uint64_t{1} << 20;

bool reserve_stream_blocks(std::FILE* f, std::uint64_t size) {
#if defined(__linux__)
    if (size < smallest_reserved || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    if (fallocate(fileno(f), 0, 0, static_cast<off_t>(size)) == 0) return true;
    (void)ftruncate(fileno(f), 0);  // a reservation that failed part-way may hold blocks past the end
    return false;
#else
    (void)f;
    (void)size;
    return false;
#endif
}

namespace {

// Moves past the `done` bytes of `parts` that a short write took; drops the parts it emptied.
void skip_written(std::span<iovec>& parts, std::size_t done) {
    while (!parts.empty() && done >= parts.front().iov_len) {
        done -= parts.front().iov_len;
        parts = parts.subspan(1);
    }
    if (parts.empty()) return;
    parts.front().iov_base = static_cast<std::uint8_t*>(parts.front().iov_base) + done;
    parts.front().iov_len -= done;
}

}  // namespace

std::uint64_t write_stream_parts(std::FILE* f, std::span<const std::span<const std::uint8_t>> parts) {
    constexpr std::size_t most = 512;  // parts a call takes, well below every system's limit
    iovec taken[most];
    std::uint64_t written = 0;
    while (!parts.empty()) {
        std::size_t n = 0;
        for (; n < most && n < parts.size(); ++n)
            taken[n] = {const_cast<std::uint8_t*>(parts[n].data()), parts[n].size()};
        parts = parts.subspan(n);
        std::span<iovec> left(taken, n);
        skip_written(left, 0);
        while (!left.empty()) {
            ssize_t done = writev(fileno(f), left.data(), static_cast<int>(left.size()));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) return written;
            written += static_cast<std::uint64_t>(done);
            skip_written(left, static_cast<std::size_t>(done));
        }
    }
    return written;
}

bool write_stream_at(std::FILE* f, std::uint64_t offset, std::span<const std::uint8_t> first,
                     std::span<const std::uint8_t> second) {
    iovec both[2] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                     {const_cast<std::uint8_t*>(second.data()), second.size()}};
    std::span<iovec> parts(both);
    skip_written(parts, 0);
    while (!parts.empty()) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
        ssize_t n = pwritev(fileno(f), parts.data(), static_cast<int>(parts.size()), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += static_cast<std::uint64_t>(n);
        skip_written(parts, static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

// Why a file that is no regular file is not read: a folder is named as the system names it.
SystemError not_regular(mode_t mode) {
    return S_ISDIR(mode) ? system_error(EISDIR) : system_error("Not a regular file");
}

}  // namespace

// Opened without waiting, so that a pipe with no writer or a device never blocks, and then checked: only a
// regular file is read, and that in ordinary blocking mode.
SystemFailure open_for_reading(const std::filesystem::path& path, FilePtr& file) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    struct stat st {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular || fcntl(fd, F_SETFL, 0) != 0) {
        SystemError failed = regular || st.st_mode == 0 ? system_error(errno) : not_regular(st.st_mode);
        close(fd);
        return failed;
    }
    FilePtr f(fdopen(fd, "rb"));
    if (!f) {
        SystemError failed = system_error(errno);
        close(fd);
        return failed;
    }
    (void)std::setvbuf(f.get(), nullptr, _IONBF, 0);
    file = std::move(f);
    return std::nullopt;
}

}  // namespace bf
