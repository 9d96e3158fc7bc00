#include "platform/windows/win32_files.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/windows/wide_text.hpp"

namespace bf::windows {

namespace {

// Every handle lets others delete or rename the file, as POSIX does: a model read while its aligned form is
// renamed over it (a folder aligned into itself), a temporary file removed by the Ctrl-C handler.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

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

std::FILE* stream_of(const std::filesystem::path& path, bool writing, DWORD creation) {
    HANDLE h = CreateFileW(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ, share_all, nullptr, creation,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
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

}  // namespace

std::FILE* open_for_reading(const std::filesystem::path& path) { return stream_of(path, false, OPEN_EXISTING); }

std::FILE* open_for_writing(const std::filesystem::path& path) {
    if (is_read_only(path)) {
        errno = EACCES;
        return nullptr;
    }
    return stream_of(path, true, CREATE_ALWAYS);
}

std::FILE* create_new_file(const std::filesystem::path& path) { return stream_of(path, true, CREATE_NEW); }

bool is_read_only(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    error = last_error_text();
    return false;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    Identity x, y;
    return identity_of(a, x) && identity_of(b, y) && x.volume == y.volume && x.index_high == y.index_high &&
           x.index_low == y.index_low;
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

std::string last_error_text() {
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view message(text, n);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.remove_suffix(1);
    std::string result = message.empty() ? "system error " + std::to_string(code) : narrow(message);
    LocalFree(text);
    return result;
}

}  // namespace bf::windows
