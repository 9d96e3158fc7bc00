#include "platform/folders.hpp"

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_files.hpp"
#include "platform/windows/win32_folders.hpp"
#endif

namespace bf {

namespace fs = std::filesystem;

#if defined(_WIN32)

SystemFailure list_folder_entries(std::string_view folder, std::vector<FolderEntry>& entries) {
    return windows::list_folder_entries(path_from_utf8(folder), entries);
}

bool same_folder(std::string_view a, std::string_view b) {
    return windows::same_file(path_from_utf8(a), path_from_utf8(b));
}

#else

SystemFailure list_folder_entries(std::string_view folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        bool is_folder = !it->is_symlink(kind) && it->is_directory(kind);
        entries.push_back({it->path().filename().string(), is_folder});
    }
    if (!ec) return std::nullopt;
    entries.clear();
    return system_error(ec);
}

bool same_folder(std::string_view a, std::string_view b) {
    std::error_code ec;
    return fs::equivalent(fs::path(a), fs::path(b), ec);
}

#endif

SystemFailure make_folder(std::string_view folder) {
    std::error_code ec;
    fs::create_directory(path_from_utf8(folder), ec);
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
