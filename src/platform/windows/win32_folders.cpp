/*
 * Lists a folder through the wide find calls, matching a wildcard pattern built from its path. A
 * listing is whole or a failure: when the first or a later call fails, the entries gathered so far
 * are dropped and the reason comes from the thread's last error.
 */
#include "platform/windows/win32_folders.hpp"

#include <windows.h>

#include <string_view>

#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_files.hpp"

namespace bf::windows {

namespace {

std::wstring pattern_of(const std::filesystem::path& folder) {
    // A folder "C:\a" gives "C:\a\*", "C:\" gives "C:\*" and "C:" gives "C:*".
    std::wstring pattern = folder.native();
    // "C:" names the current folder of drive C, so it takes no separator before the wildcard.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
        pattern += L'\\';
    return pattern + L'*';
}

bool failed(std::vector<FolderEntry>& entries, std::string& reason) {
    reason = last_error_reason();
    entries.clear();
    return false;
}

}  // namespace

bool list_folder_entries(const std::filesystem::path& folder, std::vector<FolderEntry>& entries, std::string& reason) {
    entries.clear();
    if (folder.empty()) {
        // An empty path would give the pattern "*", which lists the current folder.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return failed(entries, reason);
    }
    WIN32_FIND_DATAW entry;
    HANDLE h = FindFirstFileExW(pattern_of(folder).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return failed(entries, reason);
    do {
        std::wstring_view name = entry.cFileName;
        DWORD kind = entry.dwFileAttributes;
        bool is_folder = (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 && (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (name != L"." && name != L"..") entries.push_back({narrow(name), is_folder});
    } while (FindNextFileW(h, &entry));
    // Read before FindClose, which may change the last error, and set again below for the
    // failure's reason.
    DWORD ended = GetLastError();
    FindClose(h);
    if (ended == ERROR_NO_MORE_FILES) return true;
    SetLastError(ended);
    return failed(entries, reason);
}

}  // namespace bf::windows
