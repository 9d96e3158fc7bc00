// File system paths from and to the UTF-8 text the tool works in. On Windows a path is UTF-16 and a narrow
// string would be taken in the system's code page, so every name goes through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bf {

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

}  // namespace bf
