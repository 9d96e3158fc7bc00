// Folder listing through the wide find API, which takes the long "\\?\" form of a name as it is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bf::windows {

// The UTF-8 names of `folder`'s entries, "." and ".." excepted, in the order the system gives. False, with
// `names` empty, when it cannot be listed whole.
bool list_folder(const std::filesystem::path& folder, std::vector<std::string>& names);

}  // namespace bf::windows
