#include "platform/files.hpp"
#include "platform/files_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace bf {

namespace fs = std::filesystem;

std::optional<FileIdentity> file_identity(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// Unbuffered: appends are whole pieces of a megabyte or a whole small model, each goes to the file in one write.
FilePtr stream_of(int fd) {
    if (fd < 0) return nullptr;
    FilePtr f(fdopen(fd, "wb"));
    if (!f) {
        close(fd);
        return nullptr;
    }
    (void)std::setvbuf(f.get(), nullptr, _IONBF, 0);
    return f;
}

}  // namespace

namespace os {

long process_number() { return static_cast<long>(getpid()); }

// Created exclusively, so an existing file (or a link planted under that name) is never written through.
NewFile create_new(const fs::path& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

FilePtr stream_of_new(NewFile file) { return stream_of(static_cast<int>(file)); }

// A device or a pipe is opened as a copy opens it, and written from its start; a pipe with no reader yet is
// waited on. A folder or a socket cannot be opened for writing, and the system says why.
FilePtr open_special(const fs::path& path) { return stream_of(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)); }

// Whether this process may write the file, by the system's own rule (root may write what its mode forbids, a
// read-only file system forbids everyone), not by reading the mode bits.
bool may_write(const fs::path& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// The new file replaces the old one under its owner's name, where the process may give it away (as root).
void keep_owner(std::FILE* f, const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) (void)fchown(fileno(f), st.st_uid, st.st_gid);
}

fs::file_status status_of(const fs::path& target, std::error_code& ec) { return fs::status(target, ec); }

#if defined(__linux__)

// A file in `folder` that has no name. Naming it later goes through its link in /proc, so without /proc none is
// made; nor by a file system that cannot make one.
FilePtr create_unnamed(const fs::path& folder) {
    static const bool proc_links = access("/proc/self/fd", X_OK) == 0;
    if (!proc_links) return nullptr;
    return stream_of(open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
}

// Gives the unnamed file `name`; false, with errno set, when the name is taken or cannot be made.
bool give_name(std::FILE* f, const fs::path& name) {
    constexpr std::string_view fd_links = "/proc/self/fd/";
    char link[fd_links.size() + 12] = {};
    fd_links.copy(link, fd_links.size());
    std::to_chars(link + fd_links.size(), link + sizeof link - 1, fileno(f));
    return linkat(AT_FDCWD, link, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

#else

FilePtr create_unnamed(const fs::path&) { return nullptr; }

bool give_name(std::FILE*, const fs::path&) {
    errno = ENOTSUP;
    return false;
}

#endif

SystemFailure rename_over(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return system_error(ec);
    return std::nullopt;
}

}  // namespace os

}  // namespace bf
