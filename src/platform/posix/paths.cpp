/*
 * Passes the bytes through unchanged, since a POSIX path is a byte string already.
 */
#include "platform/paths.hpp"

namespace bf {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }
std::string utf8_of(const std::filesystem::path& path) { return path.string(); }

}  // namespace bf
