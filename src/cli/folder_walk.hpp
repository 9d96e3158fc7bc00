// The models of a folder: its own entries whose name contains ".pof" (case-sensitive), in listing order; with
// recursion then each subfolder's, sorted by name, depth first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.hpp"

namespace bf {

struct TextSink;
class ProgressLine;

// A model of the walk, or a subfolder that could not be listed, at the place its models would have had.
struct FolderModel {
    std::string path;      // the folder and the model's place under it, joined as the drivers print them
    std::string relative;  // the model's place under the folder: its name, behind the subfolders it lies in
    std::string name;      // the entry's own name
    bool unlistable = false;
    SystemError failure;  // why the subfolder could not be listed
};

struct FolderWalk {
    bool listed = false;                  // the folder itself could be listed
    SystemError failure;                  // why not
    std::vector<FolderModel> models;      // in walk order
    std::vector<std::string> subfolders;  // the subfolders walked, as relative places, parents first
    std::size_t other_case = 0;           // entries that hold ".pof" in another letter case only
};

bool is_model_name(std::string_view name);

// Which of a folder's files the walk takes, by name.
using NameRule = bool (*)(std::string_view name);

// "CANT OPEN DIRECTORY: <path>\n" for a subfolder that could not be listed, its reason on standard error.
void print_unlistable(TextSink& sink, const FolderModel& folder);

// The length of the file `path` names, or 0 when it cannot be had (it is then found unreadable when it is opened).
std::uint64_t file_size_or_zero(std::string_view path);

// The length of the walk's largest model, which bounds the working memory a batch of them keeps.
std::uint64_t largest_model(const FolderWalk& walk);

// The walk's models and their bytes, as a progress line that is shown counts them.
void take_totals(ProgressLine& progress, const FolderWalk& walk);

// Lists the whole walk before it returns. Subfolders are entered only with `recurse`; links to folders never,
// nor the folder `skip` (an output folder that lies inside the input). The files taken are those `taken` names.
FolderWalk walk_folder(std::string_view folder, bool recurse, std::string_view skip, NameRule taken = is_model_name);

}  // namespace bf
