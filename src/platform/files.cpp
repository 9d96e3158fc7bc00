#include "platform/files.hpp"
#include "platform/streams.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/interrupts.hpp"
#include "platform/paths.hpp"

#if defined(_WIN32)
#include <process.h>

#include "platform/windows/win32_files.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bf {

namespace fs = std::filesystem;

namespace {

// A read that failed has the system's reason; one that came up short (the file was cut meanwhile) has none.
void read_failure(std::string& reason) { reason = errno != 0 ? std::strerror(errno) : ""; }

}  // namespace

bool open_file_window(const fs::path& path, GrowingBuffer& buffer, FileWindow& window, std::string& reason) {
    window = FileWindow{};
    window.file = open_for_reading(path, reason);
    if (!window.file) return false;
    errno = 0;
    auto length = stream_length(window.file.get());
    if (!length) {
        read_failure(reason);
        return false;
    }
    window.size = *length;
    window.stream = window.file.get();
    window.buffer = &buffer;
    return true;
}

void open_member_window(std::FILE* stream, std::uint64_t base, std::uint64_t size, GrowingBuffer& buffer,
                        FileWindow& window) {
    window = FileWindow{};
    window.stream = stream;
    window.base = base;
    window.size = size;
    window.buffer = &buffer;
}

std::span<const std::uint8_t> read_file_window(FileWindow& window, std::uint64_t offset, std::size_t size) {
    std::uint64_t into = offset - window.start;
    if (offset >= window.start && into <= window.bytes.size() && size <= window.bytes.size() - into)
        return window.bytes.subspan(static_cast<std::size_t>(into), size);
    if (offset > window.size || size > window.size - offset) return {};
    std::size_t wanted =
        std::max(size, static_cast<std::size_t>(std::min<std::uint64_t>(window.piece, window.size - offset)));
    window.start = offset;
    errno = 0;
    if (read_stream_at(window.stream, window.base + offset, wanted, *window.buffer, window.bytes))
        return window.bytes.first(size);
    window.bytes = {};
    // A read that meets the end reads short with no error: the file was cut short since it was opened.
    window.failure = errno != 0 && !std::feof(window.stream) ? system_error(errno)
                                                             : system_error("the file was cut short while it was read");
    return {};
}

#if defined(_WIN32)

std::optional<FileIdentity> file_identity(const fs::path& path) {
    std::uint64_t volume = 0, number = 0;
    if (!windows::file_identity(path, volume, number)) return std::nullopt;
    return FileIdentity{volume, number};
}

#else

std::optional<FileIdentity> file_identity(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

#endif

namespace {

// A name in the target's folder that no other run, and no other write of this run, uses at the same moment: the
// process's number and a count of the names it took, so that any number of workers write into one folder. It does
// not contain the target's name: a temporary left behind by a killed run must never contain ".pof", or a later
// folder run would take it for a model.
fs::path temporary_beside(const fs::path& target) {
    static std::atomic<std::uint64_t> taken = 0;
#if defined(_WIN32)
    long pid = static_cast<long>(_getpid());
#else
    long pid = static_cast<long>(getpid());
#endif
    return target.parent_path() / (".bf-tmp-" + std::to_string(pid) + "-" + std::to_string(taken.fetch_add(1)));
}

#if defined(_WIN32)

// Unbuffered: appends are whole pieces of a megabyte or a whole small model, each goes to the file in one write.
FilePtr unbuffered(std::FILE* f) {
    if (f) (void)std::setvbuf(f, nullptr, _IONBF, 0);
    return FilePtr(f);
}

// Created exclusively, and deletable while open, so that the console handler can remove it.
FilePtr create_new(const fs::path& path) { return unbuffered(windows::create_new_file(path)); }

// A device or a pipe, written from its start.
FilePtr open_special(const fs::path& path) { return unbuffered(windows::open_existing_for_writing(path)); }

// A file with the read-only attribute is refused whoever runs the tool, as Windows itself refuses to replace it.
bool may_write(const fs::path& path) {
    if (!windows::is_read_only(path)) return true;
    errno = EACCES;
    return false;
}

void keep_owner(std::FILE*, const fs::path&) {}

// The C library's stat, behind fs::status, takes a device name such as NUL for no file at all.
fs::file_status status_of(const fs::path& target, std::error_code& ec) {
    if (windows::is_device(target)) return fs::file_status(fs::file_type::character);
    return fs::status(target, ec);
}

#else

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

// Created exclusively, so an existing file (or a link planted under that name) is never written through.
FilePtr create_new(const fs::path& path) {
    return stream_of(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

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

#endif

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
    std::string link = "/proc/self/fd/" + std::to_string(fileno(f));
    return linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

#else

FilePtr create_unnamed(const fs::path&) { return nullptr; }

bool give_name(std::FILE*, const fs::path&) {
    errno = ENOTSUP;
    return false;
}

#endif

// The file a target names once every symbolic link on the way is followed, whether or not that file exists yet.
// A relative link is read from the folder the link lies in. A loop of links ends at the 40th.
fs::path followed_links(const fs::path& target) {
    fs::path at = target;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        fs::path next = fs::read_symlink(at, ec);
        if (ec) break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at;
}

bool refused(std::string& error, const std::string& why) {
    error = why;
    return false;
}

bool begin_special(AtomicWrite& write, std::string& error, const fs::file_status& existing, SpecialTarget special) {
    if (fs::is_directory(existing)) return refused(error, std::strerror(EISDIR));
    if (special == SpecialTarget::refuse) return refused(error, "Not a regular file");
    write.file = open_special(write.target);
    write.straight = true;
    return write.file ? true : refused(error, std::strerror(errno));
}

// Takes a free temporary name beside the target through `make` (which creates the file or links it there),
// noted for an interrupted run before the file can exist. False, with errno set, when none could be had.
template <class Make>
bool take_temporary_name(AtomicWrite& write, Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        write.temporary = temporary_beside(write.target);
        forget_temporary(write.noted);
        if (make_noted_temporary(utf8_of(write.temporary).c_str(), write.noted, [&] { return make(write.temporary); }))
            return true;
        if (errno != EEXIST) break;
    }
    int failure = errno;
    forget_temporary(write.noted);
    write.noted = -1;
    write.temporary.clear();
    errno = failure;
    return false;
}

bool begin_temporary(AtomicWrite& write, std::string& error, std::uint64_t expected_size,
                     const fs::file_status& existing) {
    if (!fs::exists(existing)) write.file = create_unnamed(write.target.parent_path());
    write.unnamed = write.file != nullptr;
    if (!write.unnamed && !take_temporary_name(write, [&](const fs::path& name) {
            write.file = create_new(name);
            return write.file != nullptr;
        }))
        return refused(error, std::strerror(errno));
    write.reserved = reserve_stream_blocks(write.file.get(), expected_size);
    if (fs::is_regular_file(existing)) {
        std::error_code ec;
        fs::permissions(write.temporary, existing.permissions(), ec);
        keep_owner(write.file.get(), write.target);
    }
    return true;
}

}  // namespace

bool begin_atomic_write(const fs::path& requested, AtomicWrite& write, std::string& error, std::uint64_t expected_size,
                        SpecialTarget special) {
    write = AtomicWrite{};
    write.target = followed_links(requested);
    std::error_code ec;
    fs::file_status existing = status_of(write.target, ec);
    if (existing.type() == fs::file_type::none) return refused(error, ec.message());  // a loop of links, say
    if (fs::exists(existing) && !fs::is_regular_file(existing)) return begin_special(write, error, existing, special);
    if (fs::exists(existing) && !may_write(write.target)) return refused(error, std::strerror(errno));
    return begin_temporary(write, error, expected_size, existing);
}

void append_atomic_write(AtomicWrite& write, std::span<const std::uint8_t> bytes) {
    if (!write.file || !write.error.empty() || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), write.file.get()) != bytes.size())
        write.error = std::strerror(errno);
    write.written += bytes.size();
}

std::uint64_t append_atomic_write_parts(AtomicWrite& write, std::span<const std::span<const std::uint8_t>> parts) {
    if (!write.file || !write.error.empty()) return 0;
    std::uint64_t size = 0;
    for (std::span<const std::uint8_t> part : parts) size += part.size();
    errno = 0;
    std::uint64_t done = write_stream_parts(write.file.get(), parts);
    if (done != size) write.error = std::strerror(errno != 0 ? errno : EIO);
    write.written += size;
    return done;
}

void rewrite_atomic_write_at(AtomicWrite& write, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!write.file || !write.error.empty()) return;
    errno = 0;
    if (write.straight || !write_stream_at(write.file.get(), offset, bytes))
        write.error = std::strerror(errno != 0 ? errno : ESPIPE);
}

void cut_atomic_write(AtomicWrite& write, std::uint64_t length) {
    if (!write.file || !write.error.empty() || length > write.written) return;
    errno = 0;
    if (write.straight || !truncate_stream(write.file.get(), length) || !seek_stream(write.file.get(), length))
        write.error = std::strerror(errno != 0 ? errno : ESPIPE);
    write.written = length;
}

namespace {

// A reserved file is cut to what was written. False, with the error noted, on failure or after one.
bool cut_reserved(AtomicWrite& write) {
    if (!write.error.empty()) return false;
    errno = 0;
    if (write.reserved && !truncate_stream(write.file.get(), write.written)) write.error = std::strerror(errno);
    write.reserved = false;
    return write.error.empty();
}

// Gives an unnamed file the target's name or, when a file has taken that name meanwhile, a temporary name to be
// renamed over it as a named one is. False, with the error noted, on failure.
bool name_unnamed(AtomicWrite& write) {
    if (!cut_reserved(write)) return false;
    std::FILE* f = write.file.get();
    if (give_name(f, write.target)) return true;
    if (errno == EEXIST && take_temporary_name(write, [&](const fs::path& name) { return give_name(f, name); }))
        return true;
    write.error = std::strerror(errno);
    return false;
}

// Closes the file, cut to what was written. False, with the error noted, on failure.
bool close_written(AtomicWrite& write) {
    bool ok = cut_reserved(write);
    if (std::fclose(write.file.release()) != 0 && ok) {
        ok = false;
        write.error = std::strerror(errno);
    }
    return ok;
}

void remove_temporary(AtomicWrite& write) {
    std::error_code ec;
    fs::remove(write.temporary, ec);
    forget_temporary(write.noted);
    write.noted = -1;
}

// Renames the temporary file over the target, which may exist. False, with the error noted, on failure.
bool rename_over_target(AtomicWrite& write) {
#if defined(_WIN32)
    return windows::replace_file(write.temporary, write.target, write.error);  // a plain rename fails over a file
#else
    std::error_code ec;
    fs::rename(write.temporary, write.target, ec);
    if (ec) write.error = ec.message();
    return !ec;
#endif
}

}  // namespace

bool commit_atomic_write(AtomicWrite& write, std::string& error) {
    bool ok = !write.unnamed || name_unnamed(write);
    bool named_target = write.unnamed && ok && write.temporary.empty();
    ok = close_written(write) && ok;
    if (named_target && !ok) {
        std::error_code ec;
        fs::remove(write.target, ec);  // it did not exist before the commit named it
    }
    if (ok && !write.temporary.empty()) {
        ok = rename_over_target(write);
        if (ok) {
            forget_temporary(write.noted);
            write.noted = -1;
        }
    }
    if (!ok && !write.temporary.empty()) remove_temporary(write);
    if (!ok) error = write.error;
    return ok;
}

void abandon_atomic_write(AtomicWrite& write) {
    if (!write.file) return;
    std::fclose(write.file.release());
    if (!write.temporary.empty()) remove_temporary(write);
}

}  // namespace bf
