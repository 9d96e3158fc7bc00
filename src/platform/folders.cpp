/*
 * Makes single folders and builds entry paths from UTF-8 names.
 */
#include "platform/folders.hpp"

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"

namespace bf {

SystemFailure make_folder(std::string_view folder) {
    std::error_code ec;
    // A folder already there leaves `ec` clear and so counts as success; a missing parent is a
    // failure.
    std::filesystem::create_directory(path_from_utf8(folder), ec);
    if (ec) return system_error(ec);
    return std::nullopt;
}

std::string entry_path(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    path += path_separator;
    path += name;
    return path;
}

}  // namespace bf
