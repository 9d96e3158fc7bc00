#include "platform/files.hpp"
#include "platform/files_system.hpp"

#include <process.h>

#include <cerrno>

#include "platform/windows/win32_files.hpp"

namespace bf {

namespace fs = std::filesystem;

std::optional<FileIdentity> file_identity(const fs::path& path) {
    std::uint64_t volume = 0, number = 0;
    if (!windows::file_identity(path, volume, number)) return std::nullopt;
    return FileIdentity{volume, number};
}

namespace {

// Unbuffered: appends are whole pieces of a megabyte or a whole small model, each goes to the file in one write.
FilePtr unbuffered(std::FILE* f) {
    if (f) (void)std::setvbuf(f, nullptr, _IONBF, 0);
    return FilePtr(f);
}

}  // namespace

namespace os {

long process_number() { return static_cast<long>(_getpid()); }

// Created exclusively, and deletable while open, so that the console handler can remove it.
NewFile create_new(const fs::path& path) { return windows::create_new_file(path); }

FilePtr stream_of_new(NewFile file) { return unbuffered(windows::stream_of_new_file(file)); }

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

FilePtr create_unnamed(const fs::path&) { return nullptr; }

bool give_name(std::FILE*, const fs::path&) {
    errno = ENOTSUP;
    return false;
}

// A plain rename fails over a file.
SystemFailure rename_over(const fs::path& from, const fs::path& to) { return windows::replace_file(from, to); }

}  // namespace os

}  // namespace bf
