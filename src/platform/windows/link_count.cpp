/*
 * Reads how many hard links a file has from its open handle. Windows error codes are reduced to a
 * few errno values, with EIO for the rest, and `count` is set only on success.
 */
#include "platform/link_count.hpp"

#include <windows.h>

#include <cerrno>

namespace bf {

namespace {

int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        default: return EIO;
    }
}

}  // namespace

// Opened for no access at all, so that a file another program holds open is still counted.
SystemFailure link_count(const std::filesystem::path& path, std::uint64_t& count) {
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder as well.
    HANDLE h = CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return system_error(errno_of(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    // Read before CloseHandle, which may change it; it has meaning only when `ok` is false.
    DWORD failure = GetLastError();
    CloseHandle(h);
    if (!ok) return system_error(errno_of(failure));
    count = info.nNumberOfLinks;
    return std::nullopt;
}

}  // namespace bf
