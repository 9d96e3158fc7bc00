/*
 * Lists a folder's entries and tells whether two names lead to the same folder. UTF-8 names become
 * native paths on the way in, and the names found are turned back into UTF-8. A listing that fails
 * leaves `entries` empty, even when some had already been read.
 */
#include "platform/folders.hpp"

#include <windows.h>

#include <filesystem>
#include <string_view>

#include "platform/paths.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_files.hpp"

namespace bf {

const char path_separator = '\\';

namespace {

std::wstring pattern_of(const std::filesystem::path& folder) {
    std::wstring pattern = folder.native();
    // "C:" names the current folder of drive C, so it takes no separator before the wildcard.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
        pattern += L'\\';
    return pattern + L'*';
}

SystemError failed(std::vector<FolderEntry>& entries) {
    // Taken before the clear, since freeing the entries could change the thread's last error.
    SystemError why = windows::last_error();
    entries.clear();
    return why;
}

// `folder`'s entries through the wide find API, which takes the long "\\?\" form of a name as it is.
SystemFailure list_entries(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    // An empty name would give the pattern "*", which lists the current folder.
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return failed(entries);
    }
    WIN32_FIND_DATAW entry;
    HANDLE h = FindFirstFileExW(pattern_of(folder).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return failed(entries);
    do {
        std::wstring_view name = entry.cFileName;
        DWORD kind = entry.dwFileAttributes;
        // A junction or a symbolic link to a folder is a reparse point and so is not listed as a
        // folder.
        bool is_folder = (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 && (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (name != L"." && name != L"..") entries.push_back({windows::narrow(name), is_folder});
    } while (FindNextFileW(h, &entry));
    // Saved before FindClose, which may change it. Only ERROR_NO_MORE_FILES means the listing is
    // complete.
    DWORD ended = GetLastError();
    FindClose(h);
    if (ended == ERROR_NO_MORE_FILES) return std::nullopt;
    SetLastError(ended);
    return failed(entries);
}

}  // namespace

SystemFailure list_folder_entries(std::string_view folder, std::vector<FolderEntry>& entries) {
    return list_entries(path_from_utf8(folder), entries);
}

bool same_folder(std::string_view a, std::string_view b) {
    return windows::same_file(path_from_utf8(a), path_from_utf8(b));
}

}  // namespace bf
