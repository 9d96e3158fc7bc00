#include "platform/windows/win32_files.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string_view>

namespace bf::windows {

namespace {

// Every handle lets others delete or rename the file, as POSIX does: a temporary file removed by the Ctrl-C
// handler while a worker writes it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

// errno from the last error, for the C library's text of it.
int set_errno_from_last_error() { return errno = errno_of(GetLastError()); }

struct Identity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
};

// Opened for no access at all, so that a file another program holds open is still identified.
bool identity_of(const std::filesystem::path& path, Identity& id) {
    HANDLE h = CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok) id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

HANDLE open_handle(const std::filesystem::path& path, bool writing, DWORD creation) {
    HANDLE h = CreateFileW(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ, share_all, nullptr, creation,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) set_errno_from_last_error();
    return h;
}

std::FILE* stream_of(HANDLE h, bool writing) {
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, writing ? "wb" : "rb");
    if (f == nullptr) _close(fd);
    return f;
}

bool is_folder(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

SystemFailure open_for_reading(const std::filesystem::path& path, std::FILE*& file) {
    if (is_folder(path)) return system_error(EISDIR);
    HANDLE h = open_handle(path, false, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return system_error(errno);
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a device or a pipe
        CloseHandle(h);
        return system_error("Not a regular file");
    }
    file = stream_of(h, false);
    if (file == nullptr) return system_error(errno);
    return std::nullopt;
}

std::intptr_t create_new_file(const std::filesystem::path& path) {
    return reinterpret_cast<std::intptr_t>(open_handle(path, true, CREATE_NEW));
}

std::FILE* stream_of_new_file(std::intptr_t handle) { return stream_of(reinterpret_cast<HANDLE>(handle), true); }

std::FILE* open_existing_for_writing(const std::filesystem::path& path) {
    return stream_of(open_handle(path, true, OPEN_EXISTING), true);
}

bool is_read_only(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The system spells the full path of a device in its device namespace.
bool is_device(const std::filesystem::path& path) {
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    return n > 0 && n < full.size() && std::wstring_view(full.data(), n).starts_with(LR"(\\.\)");
}

// An existing file is replaced by ReplaceFileW, which keeps its attributes, security and creation time, as a file
// replaced in place must; a name no file has yet, or a file system that cannot replace, takes a rename. The
// attributes a program may set are set again afterwards: Wine's ReplaceFileW carries none over.
SystemFailure replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr DWORD settable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                               FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SYSTEM;
    DWORD kept = GetFileAttributesW(to.c_str());
    if (!ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) &&
        !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    if (kept != INVALID_FILE_ATTRIBUTES && (kept & settable) != 0)
        (void)SetFileAttributesW(to.c_str(), kept & settable);
    return std::nullopt;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    Identity x, y;
    return identity_of(a, x) && identity_of(b, y) && x.volume == y.volume && x.index_high == y.index_high &&
           x.index_low == y.index_low;
}

bool file_identity(const std::filesystem::path& path, std::uint64_t& volume, std::uint64_t& number) {
    Identity id;
    if (!identity_of(path, id)) return false;
    volume = id.volume;
    number = std::uint64_t{id.index_high} << 32 | id.index_low;
    return true;
}

std::filesystem::path path_of_name(const std::wstring& name) {
    constexpr std::size_t longest_plain = 247;  // a folder's limit, MAX_PATH less room for an 8.3 name
    if (name.starts_with(LR"(\\?\)")) return name;
    std::wstring full(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
    DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return name;
    full.resize(n);
    if (full.size() <= longest_plain) return name;
    if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

SystemError last_error() { return system_error(set_errno_from_last_error()); }

}  // namespace bf::windows
