// Folder listing through the wide find API, which takes the long "\\?\" form of a name as it is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.hpp"

namespace bf::windows {

// `folder`'s entries with their UTF-8 names, "." and ".." excepted, in the order the system gives; a link to a
// folder is not a folder. The failure, with `entries` empty, when it cannot be listed whole.
SystemFailure list_folder_entries(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

}  // namespace bf::windows
