#include "platform/windows/win32_folders.hpp"

#include <windows.h>

#include <string_view>

#include "platform/windows/wide_text.hpp"

namespace bf::windows {

bool list_folder_entries(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::wstring pattern = folder.native();
    if (pattern.empty()) return false;
    // "C:" names the current folder of drive C, so it takes no separator before the wildcard.
    if (pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        std::wstring_view name = entry.cFileName;
        DWORD kind = entry.dwFileAttributes;
        bool is_folder = (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 && (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (name != L"." && name != L"..") entries.push_back({narrow(name), is_folder});
    } while (FindNextFileW(h, &entry));
    bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    if (!complete) entries.clear();
    return complete;
}

}  // namespace bf::windows
