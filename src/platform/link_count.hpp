// How many names a file has on its volume: a file with several is one file under each, and replacing it by a new
// file under one name would split them.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/system_error.hpp"

namespace bf {

// The number of hard links of the file `path` names, symbolic links followed.
SystemFailure link_count(const std::filesystem::path& path, std::uint64_t& count);

}  // namespace bf
