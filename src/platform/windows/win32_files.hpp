// Files through the wide Windows API, so that names outside the system's code page work.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace bf::windows {

// Opens with a CRT mode ("rb", "wb"). A file with the read-only attribute is not opened for writing.
std::FILE* open_file(const std::filesystem::path& path, const wchar_t* mode);

// Creates a file that must not exist yet, for writing. Other handles may delete it while it is open, so that
// the Ctrl-C handler can remove it. On failure errno is set (EEXIST when the name is taken).
std::FILE* create_new_file(const std::filesystem::path& path);

// The read-only attribute: Windows refuses to replace such a file for every user, Wine lets an administrator
// through, so the tool checks it itself.
bool is_read_only(const std::filesystem::path& path);

// Renames `from` over `to`, which may exist (a plain rename fails then). False with the system's reason.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Whether the two names open one file, as the file system tells (volume serial and file index), whatever their
// spelling: case, ".\", a full path. False when either cannot be opened.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The system's text for the calling thread's last error.
std::string last_error_text();

}  // namespace bf::windows
