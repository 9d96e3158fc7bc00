#include "platform/folders.hpp"

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_folders.hpp"
#endif

namespace bf {

namespace fs = std::filesystem;

bool list_folder(std::string_view folder, std::vector<std::string>& names) {
#if defined(_WIN32)
    return windows::list_folder(path_from_utf8(folder), names);
#else
    names.clear();
    std::error_code ec;
    fs::directory_iterator it(path_from_utf8(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(utf8_of(it->path().filename()));
    if (ec) names.clear();
    return !ec;
#endif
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
