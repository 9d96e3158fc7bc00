#include "platform/files.hpp"
#include "platform/streams.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/files_system.hpp"
#include "platform/interrupts.hpp"
#include "platform/paths.hpp"

namespace bf {

namespace fs = std::filesystem;

namespace {

// A read that failed has the system's reason; one that came up short (the file was cut meanwhile) has none.
SystemError read_failure() { return errno != 0 ? system_error(errno) : SystemError{}; }

// Why a read of the window failed. One that meets the end reads short with no error: the file was cut short since
// it was opened.
SystemError window_read_failure(const FileWindow& window) {
    return errno != 0 && !std::feof(window.stream) ? system_error(errno)
                                                   : system_error("the file was cut short while it was read");
}

}  // namespace

SystemFailure open_file_window(const fs::path& path, GrowingBuffer& buffer, FileWindow& window) {
    window = FileWindow{};
    if (SystemFailure failed = open_for_reading(path, window.file)) return failed;
    errno = 0;
    auto length = stream_length(window.file.get());
    if (!length) return read_failure();
    window.size = *length;
    window.stream = window.file.get();
    window.buffer = &buffer;
    return std::nullopt;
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
    window.failure = window_read_failure(window);
    return {};
}

bool read_file_window_into(FileWindow& window, std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > window.size || into.size() > window.size - offset) return false;
    errno = 0;
    if (seek_stream(window.stream, window.base + offset) &&
        std::fread(into.data(), 1, into.size(), window.stream) == into.size())
        return true;
    window.failure = window_read_failure(window);
    return false;
}

namespace {

// A name in the target's folder that no other run, and no other write of this run, uses at the same moment: the
// process's number and a count of the names it took, so that any number of workers write into one folder. It does
// not contain the target's name: a temporary left behind by a killed run must never contain ".pof", or a later
// folder run would take it for a model.
fs::path temporary_beside(const fs::path& target) {
    static std::atomic<std::uint64_t> taken = 0;
    return target.parent_path() /
           (".bf-tmp-" + std::to_string(os::process_number()) + "-" + std::to_string(taken.fetch_add(1)));
}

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

SystemFailure begin_special(AtomicWrite& write, const fs::file_status& existing, SpecialTarget special) {
    if (fs::is_directory(existing)) return system_error(EISDIR);
    if (special == SpecialTarget::refuse) return system_error("Not a regular file");
    write.file = os::open_special(write.target);
    write.straight = true;
    if (!write.file) return system_error(errno);
    return std::nullopt;
}

void remove_temporary(AtomicWrite& write) {
    std::error_code ec;
    fs::remove(write.temporary, ec);
    forget_temporary(write.noted);
    write.noted = -1;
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

// A named temporary: created while noted, then made a stream once the creation is over.
bool begin_named(AtomicWrite& write) {
    os::NewFile made = -1;
    if (!take_temporary_name(write, [&](const fs::path& name) { return (made = os::create_new(name)) != -1; }))
        return false;
    write.file = os::stream_of_new(made);
    if (write.file) return true;
    const int failure = errno;
    remove_temporary(write);
    errno = failure;
    return false;
}

SystemFailure begin_temporary(AtomicWrite& write, std::uint64_t expected_size, const fs::file_status& existing) {
    if (!fs::exists(existing)) write.file = os::create_unnamed(write.target.parent_path());
    write.unnamed = write.file != nullptr;
    if (!write.unnamed && !begin_named(write)) return system_error(errno);
    write.reserved = reserve_stream_blocks(write.file.get(), expected_size);
    if (fs::is_regular_file(existing)) {
        std::error_code ec;
        fs::permissions(write.temporary, existing.permissions(), ec);
        os::keep_owner(write.file.get(), write.target);
    }
    return std::nullopt;
}

}  // namespace

SystemFailure begin_atomic_write(const fs::path& requested, AtomicWrite& write, std::uint64_t expected_size,
                                 SpecialTarget special) {
    write = AtomicWrite{};
    write.target = followed_links(requested);
    std::error_code ec;
    fs::file_status existing = os::status_of(write.target, ec);
    if (existing.type() == fs::file_type::none) return system_error(ec);  // a loop of links, say
    if (fs::exists(existing) && !fs::is_regular_file(existing)) return begin_special(write, existing, special);
    if (fs::exists(existing) && !os::may_write(write.target)) return system_error(errno);
    return begin_temporary(write, expected_size, existing);
}

void append_atomic_write(AtomicWrite& write, std::span<const std::uint8_t> bytes) {
    if (!write.file || write.error || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), write.file.get()) != bytes.size()) write.error = system_error(errno);
    write.written += bytes.size();
}

std::uint64_t append_atomic_write_parts(AtomicWrite& write, std::span<const std::span<const std::uint8_t>> parts) {
    if (!write.file || write.error) return 0;
    std::uint64_t size = 0;
    for (std::span<const std::uint8_t> part : parts) size += part.size();
    errno = 0;
    std::uint64_t done = write_stream_parts(write.file.get(), parts);
    if (done != size) write.error = system_error(errno != 0 ? errno : EIO);
    write.written += size;
    return done;
}

void rewrite_atomic_write_at(AtomicWrite& write, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!write.file || write.error) return;
    errno = 0;
    if (write.straight || !write_stream_at(write.file.get(), offset, bytes))
        write.error = system_error(errno != 0 ? errno : ESPIPE);
}

void cut_atomic_write(AtomicWrite& write, std::uint64_t length) {
    if (!write.file || write.error || length > write.written) return;
    errno = 0;
    if (write.straight || !truncate_stream(write.file.get(), length) || !seek_stream(write.file.get(), length))
        write.error = system_error(errno != 0 ? errno : ESPIPE);
    write.written = length;
}

namespace {

// A reserved file is cut to what was written. False, with the error noted, on failure or after one.
bool cut_reserved(AtomicWrite& write) {
    if (write.error) return false;
    errno = 0;
    if (write.reserved && !truncate_stream(write.file.get(), write.written)) write.error = system_error(errno);
    write.reserved = false;
    return !write.error;
}

// Gives an unnamed file the target's name or, when a file has taken that name meanwhile, a temporary name to be
// renamed over it as a named one is. False, with the error noted, on failure.
bool name_unnamed(AtomicWrite& write) {
    if (!cut_reserved(write)) return false;
    std::FILE* f = write.file.get();
    if (os::give_name(f, write.target)) return true;
    if (errno == EEXIST && take_temporary_name(write, [&](const fs::path& name) { return os::give_name(f, name); }))
        return true;
    write.error = system_error(errno);
    return false;
}

// Closes the file, cut to what was written. False, with the error noted, on failure.
bool close_written(AtomicWrite& write) {
    bool ok = cut_reserved(write);
    if (std::fclose(write.file.release()) != 0 && ok) {
        ok = false;
        write.error = system_error(errno);
    }
    return ok;
}

// Renames the temporary file over the target, which may exist. False, with the error noted, on failure.
bool rename_over_target(AtomicWrite& write) {
    write.error = os::rename_over(write.temporary, write.target);
    return !write.error;
}

}  // namespace

SystemFailure commit_atomic_write(AtomicWrite& write) {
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
    if (!ok) return write.error;
    return std::nullopt;
}

void abandon_atomic_write(AtomicWrite& write) {
    if (!write.file) return;
    std::fclose(write.file.release());
    if (!write.temporary.empty()) remove_temporary(write);
}

}  // namespace bf
