// Files through the wide Windows API, so that names outside the system's code page work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/system_error.hpp"

namespace bf::windows {

// A regular file as a binary stream for reading, in `file`. A folder, a device (NUL, CON) or a pipe is refused;
// the failure's reason is in the words the C library gives on every system.
SystemFailure open_for_reading(const std::filesystem::path& path, std::FILE*& file);

// Creates a file that must not exist yet, for writing: its handle, or -1 with errno set (EEXIST when the name
// is taken). Other handles may delete it while it is open, so that the Ctrl-C handler can remove it.
std::intptr_t create_new_file(const std::filesystem::path& path);

// The handle create_new_file gave as a binary stream for writing; null, the handle closed, when it cannot be one.
std::FILE* stream_of_new_file(std::intptr_t handle);

// Opens an existing file for writing from its start without cutting it: a device or a pipe. errno on failure.
std::FILE* open_existing_for_writing(const std::filesystem::path& path);

// The read-only attribute: Windows refuses to replace such a file for every user, Wine lets an administrator
// through, so the tool checks it itself.
bool is_read_only(const std::filesystem::path& path);

// A name the system takes for a device rather than a file: NUL, CON, COM1 (in any folder), "\\.\pipe\x". The
// C library's stat takes most of them for no file at all.
bool is_device(const std::filesystem::path& path);

// Renames `from` over `to`, which may exist (a plain rename fails then), keeping an existing file's attributes and
// security.
SystemFailure replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the two names open one file or folder, as the file system tells (volume serial and file index),
// whatever their spelling: case, ".\", a full path. False when either cannot be opened.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The volume serial and the file index of the file or folder `path` names. False when it cannot be opened.
bool file_identity(const std::filesystem::path& path, std::uint64_t& volume, std::uint64_t& number);

// The path of a name. A name that is, in full, longer than the API takes (MAX_PATH) is given in the "\\?\" form
// of its full path, which has no such limit.
std::filesystem::path path_of_name(const std::wstring& name);

// The calling thread's last system error as the nearest errno, with strerror's text for it.
SystemError last_error();

}  // namespace bf::windows
