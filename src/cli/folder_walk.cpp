/*
 * Collects the models of a folder into one flat list, depth first, before any is opened. A single
 * Walker is passed by reference through the recursion and gathers models, subfolders and the count
 * of near-miss names. A failure at the top ends the walk with `listed` false, while one further
 * down becomes an entry in the list and the walk goes on. The size helpers query the file system
 * again for each path, as the walk stores no lengths.
 */
#include "cli/folder_walk.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/folders.hpp"
#include "platform/paths.hpp"
#include "run/progress.hpp"
#include "run/text_sink.hpp"

namespace bf {

// The error_code overload reports failure without throwing, so a file that vanished after the walk
// counts as 0 bytes.
std::uint64_t file_size_or_zero(std::string_view path) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path_from_utf8(path), ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::uint64_t largest_model(const FolderWalk& walk) {
    std::uint64_t largest = 0;
    for (const FolderModel& model : walk.models) largest = std::max(largest, file_size_or_zero(model.path));
    return largest;
}

void take_totals(ProgressLine& progress, const FolderWalk& walk) {
    // Returning early spares a size query for every model when no line is shown.
    if (!progress.shown()) return;
    std::uint64_t bytes = 0;
    for (const FolderModel& model : walk.models) bytes += file_size_or_zero(model.path);
    progress.add_totals(walk.models.size(), bytes);
}

namespace {

// Folds ASCII letters only. "Ship.POF" counts, "ship.pof" does not, since is_model_name already
// accepts it.
bool holds_pof_in_another_case(std::string_view name) {
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return !is_model_name(name) && lowered.find(".pof") != std::string::npos;
}

std::string join(std::string_view relative, std::string_view name) {
    return relative.empty() ? std::string(name) : entry_path(relative, name);
}

struct Walker {
    std::string_view top;
    bool recurse;
    std::string_view skip;
    NameRule taken;
    FolderWalk walk;
};

// Lists one folder of the walk: its models, then its subfolders by name, each walked in turn.
void walk_into(Walker& w, const std::string& relative) {
    std::string here = relative.empty() ? std::string(w.top) : entry_path(w.top, relative);
    std::vector<FolderEntry> entries;
    if (SystemFailure failed = list_folder_entries(here, entries)) {
        // An empty `relative` marks the top folder.
        if (relative.empty()) {
            w.walk.failure = std::move(*failed);
            return;
        }
        w.walk.models.push_back({here, relative, {}, true, std::move(*failed)});
        return;
    }
    if (relative.empty()) w.walk.listed = true;
    std::vector<std::string> subfolders;
    for (const FolderEntry& entry : entries) {
        // Tested before the name, so in a recursive walk a folder called "a.pof" is entered, not
        // taken as a model.
        if (w.recurse && entry.is_folder) {
            subfolders.push_back(entry.name);
        } else if (w.taken(entry.name)) {
            std::string place = join(relative, entry.name);
            w.walk.models.push_back({entry_path(w.top, place), place, entry.name, false, {}});
        } else if (holds_pof_in_another_case(entry.name)) {
            ++w.walk.other_case;
        }
    }
    // Subfolders are visited in byte order whatever order the system lists them in; the models
    // above keep the listing order.
    std::sort(subfolders.begin(), subfolders.end());
    for (const std::string& name : subfolders) {
        std::string place = join(relative, name);
        // A skipped folder is left out before it is recorded, so it is neither walked nor in the
        // list of subfolders to make.
        if (!w.skip.empty() && same_folder(entry_path(w.top, place), w.skip)) continue;
        // Recorded before the descent, which is what puts parents ahead of their children.
        w.walk.subfolders.push_back(place);
        walk_into(w, place);
    }
}

}  // namespace

bool is_model_name(std::string_view name) { return name.find(".pof") != std::string_view::npos; }

void print_unlistable(TextSink& sink, const FolderModel& folder) {
    sink_printf(sink, "CANT OPEN DIRECTORY: %s\n", outside_text(sink, folder.path).c_str());
    sink_os_error(sink, folder.path, folder.failure);
}

FolderWalk walk_folder(std::string_view folder, bool recurse, std::string_view skip, NameRule taken) {
    Walker w{folder, recurse, skip, taken, {}};
    walk_into(w, "");
    return std::move(w.walk);
}

}  // namespace bf
