#include "platform/files.hpp"
#include "platform/streams.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/memory.hpp"

#if defined(_WIN32)
#include <process.h>

#include "platform/windows/win32_files.hpp"
#include "platform/windows/win32_interrupt.hpp"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bf {

namespace fs = std::filesystem;

namespace {

bool read_exactly(std::FILE* f, std::uint8_t* data, std::size_t size) { return std::fread(data, 1, size, f) == size; }

}  // namespace

ReadStatus read_whole_file(const fs::path& path, FileBytes& out) {
    FilePtr f = open_for_reading(path);
    if (!f) return ReadStatus::cannot_open;
    auto end = stream_length(f.get());  // 64-bit: a long is 32 bits on Windows
    if (!end || *end > SIZE_MAX || !seek_stream(f.get(), 0)) return ReadStatus::read_failed;
    out.size = static_cast<std::size_t>(*end);
    out.data = std::make_unique_for_overwrite<std::uint8_t[]>(out.size ? out.size : 1);
    prefer_huge_pages(out.data.get(), out.size);
    if (!read_exactly(f.get(), out.data.get(), out.size)) return ReadStatus::read_failed;
    return ReadStatus::ok;
}

bool open_file_window(const fs::path& path, GrowingBuffer& buffer, FileWindow& window) {
    window = FileWindow{};
    window.file = open_for_reading(path);
    if (!window.file) return false;
    auto length = stream_length(window.file.get());
    if (!length) return false;
    window.size = *length;
    window.buffer = &buffer;
    return true;
}

std::span<const std::uint8_t> view_file_window(FileWindow& window, std::uint64_t offset, std::size_t size) {
    std::uint64_t into = offset - window.start;
    if (offset >= window.start && into <= window.bytes.size() && size <= window.bytes.size() - into)
        return window.bytes.subspan(static_cast<std::size_t>(into), size);
    if (offset > window.size || size > window.size - offset) return {};
    std::size_t wanted =
        std::max(size, static_cast<std::size_t>(std::min<std::uint64_t>(window.piece, window.size - offset)));
    window.start = offset;
    if (read_stream_at(window.file.get(), offset, wanted, *window.buffer, window.bytes))
        return window.bytes.first(size);
    window.bytes = {};
    return {};
}

namespace {

// A name in the target's folder that no other run uses at the same moment. It does not contain the target's
// name: a temporary left behind by a killed run must never contain ".pof", or a later folder run would take it
// for a model.
fs::path temporary_beside(const fs::path& target, int attempt) {
#if defined(_WIN32)
    long pid = static_cast<long>(_getpid());
#else
    long pid = static_cast<long>(getpid());
#endif
    return target.parent_path() / (".bf-tmp-" + std::to_string(pid) + "-" + std::to_string(attempt));
}

#if defined(_WIN32)
FilePtr create_new(const fs::path& path) {
    windows::track_temporary(path);  // before it exists: Ctrl-C at any moment after removes it
    FilePtr f(windows::create_new_file(path));
    if (!f) windows::forget_temporary();  // the name may be another run's file
    return f;
}
#else
// Created exclusively, so an existing file (or a link planted under that name) is never written through.
FilePtr create_new(const fs::path& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FilePtr f(fdopen(fd, "wb"));
    if (!f) {
        close(fd);
        return nullptr;
    }
    // Appends are whole pieces of a megabyte or a whole small model: each goes to the file in one write.
    (void)std::setvbuf(f.get(), nullptr, _IONBF, 0);
    return f;
}
#endif

// A target that is a symbolic link is written through: the new contents replace the file the link names, and the
// link stays a link. A name that is no link, or a link that names nothing yet, is taken as it is.
fs::path resolved_target(const fs::path& target) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
    fs::path real = fs::canonical(target, ec);
    return ec ? target : real;
}

}  // namespace

bool begin_atomic_write(const fs::path& requested, AtomicWrite& write, std::string& error,
                        std::uint64_t expected_size) {
    write = AtomicWrite{};
    fs::path target = resolved_target(requested);
#if defined(_WIN32)
    if (windows::is_read_only(target)) {
        error = "the file is read-only";
        return false;
    }
#endif
    for (int attempt = 0; attempt < 100 && !write.file; ++attempt) {
        write.temporary = temporary_beside(target, attempt);
        write.file = create_new(write.temporary);
        if (!write.file && errno != EEXIST) break;
    }
    if (!write.file) {
        error = std::strerror(errno);
        return false;
    }
    write.target = target;
    write.reserved = reserve_stream_blocks(write.file.get(), expected_size);
    std::error_code ec;
    auto existing = fs::status(target, ec);
    if (!ec && fs::is_regular_file(existing)) fs::permissions(write.temporary, existing.permissions(), ec);
    return true;
}

void append_atomic_write(AtomicWrite& write, std::span<const std::uint8_t> bytes) {
    if (!write.file || !write.error.empty() || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), write.file.get()) != bytes.size())
        write.error = std::strerror(errno);
    write.written += bytes.size();
}

bool commit_atomic_write(AtomicWrite& write, std::string& error) {
    bool ok = write.error.empty();
    if (ok && write.reserved) (void)truncate_stream(write.file.get(), write.written);
    if (std::fclose(write.file.release()) != 0 && ok) {
        ok = false;
        write.error = std::strerror(errno);
    }
    std::error_code ec;
    if (ok) {
#if defined(_WIN32)
        ok = windows::replace_file(write.temporary, write.target, write.error);
#else
        fs::rename(write.temporary, write.target, ec);
        if (ec) {
            ok = false;
            write.error = ec.message();
        }
#endif
    }
    if (!ok) {
        fs::remove(write.temporary, ec);
        error = write.error;
    }
#if defined(_WIN32)
    windows::forget_temporary();
#endif
    return ok;
}

void abandon_atomic_write(AtomicWrite& write) {
    if (!write.file) return;
    std::fclose(write.file.release());
    std::error_code ec;
    fs::remove(write.temporary, ec);
#if defined(_WIN32)
    windows::forget_temporary();
#endif
}

}  // namespace bf
