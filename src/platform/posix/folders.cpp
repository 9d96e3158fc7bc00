/*
 * Lists a folder and tells whether two paths lead to the same one, with errors taken as codes.
 */
#include "platform/folders.hpp"

#include <filesystem>
#include <system_error>

namespace bf {

namespace fs = std::filesystem;

const char path_separator = '/';

SystemFailure list_folder_entries(std::string_view folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        // The link test comes first because is_directory follows links: a link to a folder is not
        // marked as one.
        bool is_folder = !it->is_symlink(kind) && it->is_directory(kind);
        entries.push_back({it->path().filename().string(), is_folder});
    }
    if (!ec) return std::nullopt;
    // A failure part-way drops the entries gathered so far.
    entries.clear();
    return system_error(ec);
}

bool same_folder(std::string_view a, std::string_view b) {
    std::error_code ec;
    return fs::equivalent(fs::path(a), fs::path(b), ec);
}

}  // namespace bf
