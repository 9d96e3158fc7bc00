/*
 * Converts names between UTF-8 and the system's paths, through wide text on Windows.
 */
#include "platform/paths.hpp"

#if defined(_WIN32)
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_files.hpp"
#endif

namespace bf {

#if defined(_WIN32)

std::filesystem::path path_from_utf8(std::string_view text) { return windows::path_of_name(windows::widen(text)); }
std::string utf8_of(const std::filesystem::path& path) { return windows::narrow(path.native()); }

#else

// The bytes are kept as they stand, so even a name that is not valid UTF-8 comes back unchanged.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }
std::string utf8_of(const std::filesystem::path& path) { return path.string(); }

#endif

}  // namespace bf
