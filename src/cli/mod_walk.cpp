/*
 * Turns the roots named into one flat list of models, archives and entries that stand for
 * failures. Each root is walked as a folder or judged as a single file, and both ways append to
 * one shared `Walk`, in root order. Its identities span all the roots, so a file met again under a
 * later root is dropped. A failure becomes an entry of the list and the walk goes on past it.
 */
#include "cli/mod_walk.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/folder_walk.hpp"
#include "platform/files.hpp"
#include "platform/link_count.hpp"
#include "platform/paths.hpp"

namespace bf {

namespace fs = std::filesystem;

namespace {

bool ends_with_folded(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    // Only the name is folded, and only A to Z, so `suffix` must be given in lower case: "X.POF"
    // matches ".pof".
    return std::equal(
        suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
        [](char s, char c) { return s == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c); });
}

bool is_mod_name(std::string_view name) { return is_mod_model_name(name) || is_mod_archive_name(name); }

struct Walk {
    std::vector<ModFile> files;
    std::vector<FileIdentity> seen;
};

// Takes the file unless it was taken already under another name.
void take(Walk& walk, std::string path, ModFileKind kind) {
    fs::path at = path_from_utf8(path);
    // A file whose identity cannot be had skips this test and is listed each time it is met.
    if (std::optional<FileIdentity> id = file_identity(at)) {
        if (std::find(walk.seen.begin(), walk.seen.end(), *id) != walk.seen.end()) return;
        walk.seen.push_back(*id);
    }
    ModFile file{std::move(path), kind, 1, {}};
    (void)link_count(at, file.links);  // a file that cannot be counted cannot be opened either, which says why
    walk.files.push_back(std::move(file));
}

// A link is followed only to a regular file under the folder walked, whose canonical path is `top`.
bool followed(const fs::path& link, const fs::path& top) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec || !fs::is_regular_file(fs::status(target, ec))) return false;
    fs::path below = target.lexically_relative(top);
    // With `top` as /m, a target /m/a/x.pof gives a/x.pof and is followed, while /n/x.pof gives
    // ../n/x.pof and is not. The result is empty when no relative path exists, as between two
    // drives.
    return !below.empty() && *below.begin() != "..";
}

void walk_tree(Walk& walk, std::string_view root) {
    FolderWalk folder = walk_folder(root, true, {}, is_mod_name);
    if (!folder.listed) {
        walk.files.push_back({std::string(root), ModFileKind::unlistable, 1, folder.failure});
        return;
    }
    std::error_code ec;
    // Link targets are compared in canonical form, so the root must be too. If it cannot be
    // resolved, `top` stays empty and no link is followed.
    fs::path top = fs::canonical(path_from_utf8(root), ec);
    for (FolderModel& entry : folder.models) {
        if (entry.unlistable) {
            walk.files.push_back({std::move(entry.path), ModFileKind::unlistable, 1, std::move(entry.failure)});
            continue;
        }
        fs::path at = path_from_utf8(entry.path);
        if (fs::is_symlink(fs::symlink_status(at, ec)) && !followed(at, top)) continue;
        take(walk, std::move(entry.path), is_mod_model_name(entry.name) ? ModFileKind::model : ModFileKind::archive);
    }
}

// A root that is no folder is a file of the mod itself.
void walk_file(Walk& walk, std::string_view root) {
    std::string name = utf8_of(path_from_utf8(root).filename());
    if (is_mod_name(name)) {
        take(walk, std::string(root), is_mod_model_name(name) ? ModFileKind::model : ModFileKind::archive);
        return;
    }
    // The count is not used: the call is made for its failure, which tells a file that cannot be
    // reached from one with the wrong name.
    std::uint64_t links = 0;
    SystemFailure missing = link_count(path_from_utf8(root), links);
    walk.files.push_back({std::string(root), ModFileKind::unopenable, 1,
                          missing ? *missing : system_error("not a model or an archive")});
}

}  // namespace

bool is_mod_model_name(std::string_view name) {
    return ends_with_folded(name, ".pof") || ends_with_folded(name, ".pof.lz41");
}

bool is_mod_archive_name(std::string_view name) {
    return ends_with_folded(name, ".vp") || ends_with_folded(name, ".vpc");
}

std::vector<ModFile> walk_mod(std::span<const std::string_view> roots) {
    Walk walk;
    for (std::string_view root : roots) {
        std::error_code ec;
        if (fs::is_directory(fs::status(path_from_utf8(root), ec)))
            walk_tree(walk, root);
        else
            walk_file(walk, root);
    }
    // `walk.files` is a member, not a local variable, so without the move the return would copy
    // it.
    return std::move(walk.files);
}

}  // namespace bf
