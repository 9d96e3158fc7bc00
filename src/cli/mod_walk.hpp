// The files of a mod: under each folder named, every model and archive by its name, in the order of the folder
// walk with subfolders; a file named is one of them itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.hpp"

namespace bf {

// A name ending with ".pof" or ".pof.lz41" (a compressed model, loaded under the name without ".lz41"), in any
// letter case.
bool is_mod_model_name(std::string_view name);
// A name ending with ".vp" or ".vpc" (an archive of compressed members), in any letter case.
bool is_mod_archive_name(std::string_view name);

enum class ModFileKind {
    model,
    archive,
    unlistable,  // a folder that could not be listed
    unopenable,  // a file named that is no model or archive, or cannot be found
};

struct ModFile {
    std::string path;  // the folder named and the file's place under it, joined as the folder forms join names
    ModFileKind kind = ModFileKind::model;
    std::uint64_t links = 1;  // the file's hard links
    SystemError failure;      // unlistable, unopenable: why
};

// Lists every root whole before it returns. Links to folders are not followed; a link to a file is taken only when
// the file lies under the folder walked, and a file reached under several names (links, the same file named
// twice) is taken at the first of them alone.
std::vector<ModFile> walk_mod(std::span<const std::string_view> roots);

}  // namespace bf
