/*
 * Counts a file's hard links with stat, which follows a symbolic link; `count` is untouched on
 * failure.
 */
#include "platform/link_count.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace bf {

SystemFailure link_count(const std::filesystem::path& path, std::uint64_t& count) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return system_error(errno);
    count = static_cast<std::uint64_t>(st.st_nlink);
    return std::nullopt;
}

}  // namespace bf
