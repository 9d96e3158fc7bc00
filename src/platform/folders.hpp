// Folder listing: the names of a folder's own entries, and the path of one entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bf {

#if defined(_WIN32)
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Reads the name of every entry of `folder` (files and subfolders alike, "." and ".." excepted), each once, in
// the order the system lists them. The listing is complete before it returns, so files the caller then writes
// into the same folder never show up in it. Returns false, with `names` empty, when the folder cannot be listed.
bool list_folder(std::string_view folder, std::vector<std::string>& names);

// The folder name, one separator and the entry name. A folder name that already ends with a separator gets a
// second one: the folder name is used exactly as it was given.
std::string entry_path(std::string_view folder, std::string_view name);

}  // namespace bf
