// Folder listing: the names of a folder's own entries, and the path of one entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.hpp"

namespace bf {

// What joins a folder's name and an entry's name: a backslash on Windows, a slash elsewhere.
extern const char path_separator;

// One entry of a folder: its name, and whether it is a folder itself (a link to a folder is not).
struct FolderEntry {
    std::string name;
    bool is_folder = false;
};

// Reads every entry of `folder` (files and subfolders alike, "." and ".." excepted), each once, in the order the
// system lists them. The listing is complete before it returns, so files the caller then writes into the same
// folder never show up in it. The failure, with `entries` empty, when the folder cannot be listed.
SystemFailure list_folder_entries(std::string_view folder, std::vector<FolderEntry>& entries);

// The two names lead to one folder on disk.
bool same_folder(std::string_view a, std::string_view b);

// Creates `folder` unless it is there already; the failure when it cannot.
SystemFailure make_folder(std::string_view folder);

// The folder name, one separator and the entry name. A folder name that already ends with a separator gets a
// second one: the folder name is used exactly as it was given.
std::string entry_path(std::string_view folder, std::string_view name);

}  // namespace bf
