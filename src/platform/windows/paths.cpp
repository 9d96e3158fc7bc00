/*
 * Converts names between UTF-8 and native paths; path_of_name gives overlong ones the "\\?\" form.
 */
#include "platform/paths.hpp"

#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_files.hpp"

namespace bf {

std::filesystem::path path_from_utf8(std::string_view text) { return windows::path_of_name(windows::widen(text)); }
std::string utf8_of(const std::filesystem::path& path) { return windows::narrow(path.native()); }

}  // namespace bf
