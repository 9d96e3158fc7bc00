// Generated inputs for the benchmarks, made with the tests' model and archive builders.
//
// A generated model is a version 2117 POF with the chunks a ship carries: header, textures, paths, special
// points, a few hundred submodels whose BSP data holds one large DEFPOINTS block and a tree of SORTNORM nodes over
// thousands of polygon blocks, gun and missile banks, docks, thrusters, glow banks, a shield mesh and an SLDC
// tree. Strings and DEFPOINTS blocks have lengths of every residue mod 4, so the alignment pass pads throughout.
// Every record fills its chunk exactly and every child offset lands on a block, so the passes walk the models as
// they would real ones. The same seed always gives the same bytes.
//
// Inputs of real shape start from real models instead: a large model grown from one model's own chunks, and
// folders and archives that cycle a set of models.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "builders/pof_builder.hpp"

namespace bfbench {

using Bytes = bft::Bytes;

struct ModelShape {
    std::size_t target_size;  // approximate size of the model in bytes; the result lies within a few percent
    std::size_t submodels;    // OBJ2 chunks
    std::uint32_t seed;
};

// A large model: a few hundred submodels (24 for 1 MB, 340 for 64 MB, 800 for 256 MB).
ModelShape large_model_shape(std::size_t target_size, std::uint32_t seed = 1);
// A model of the size of a fighter or a small ship: 20 KB to 250 KB, 6 to 24 submodels, chosen by the seed.
ModelShape small_model_shape(std::uint32_t seed);

Bytes generate_model(const ModelShape& shape);

// A model of 200 to 500 bytes: a texture or two and one submodel of a few polygons, with unaligned strings.
Bytes tiny_model(std::uint32_t seed);

// ---- models of real shape ----

struct NamedModel {
    std::string name;  // the file name, without folder
    Bytes image;
};

// The .pof files of a folder (any case of the extension), by name.
std::vector<NamedModel> read_models(const std::filesystem::path& folder);

// The submodel chunks (OBJ2, SOBJ) of a model.
std::size_t submodel_count(std::span<const std::uint8_t> model);

// The largest chunk a pass holds whole: a submodel, string-bearing or SLDC chunk (payload bytes).
std::size_t largest_held_chunk(std::span<const std::uint8_t> model);

// A model of at least `target_size` bytes made of `base`'s file header and chunks, its submodel chunks repeated
// behind the last of them, one by one, until the size is reached. The copies are renumbered (number and parent
// shifted past the submodels before them) and the header's submodel count follows, where the version's layout
// is known (2116 and later); older models get plain repeats.
Bytes grow_model(std::span<const std::uint8_t> base, std::size_t target_size);

// ---- folders and archives ----

struct Written {
    std::uintmax_t bytes = 0;          // all bytes written
    std::uintmax_t largest_model = 0;  // the largest model among them
    std::uintmax_t largest_chunk = 0;  // the largest chunk held whole (largest_held_chunk) among the models
};

// A folder of `count` small models named model0000.pof, model0001.pof, ...; the folder is created.
Written write_model_folder(const std::filesystem::path& folder, std::size_t count, std::uint32_t seed = 7);
// A folder of `count` models cycling through `models`, each under a name of its own (m0000-<name>.pof, ...).
Written write_model_folder(const std::filesystem::path& folder, std::size_t count,
                           const std::vector<NamedModel>& models);

// A VP archive of `members` stored members under a few directory entries: a fifth of them small models, the rest
// textures, tables and effects, about 30 KB per member on average (10,000 members make about 300 MB).
Written write_vp_archive(const std::filesystem::path& file, std::size_t members, std::uint32_t seed = 11);
// The same layout with `models` cycled as its models, one member in ten (real models are larger).
Written write_vp_archive(const std::filesystem::path& file, std::size_t members, const std::vector<NamedModel>& models,
                         std::uint32_t seed = 11);

// A VP archive of `members` members of 200 to 500 bytes: every fourth a tiny_model, the rest opaque.
Written write_small_member_archive(const std::filesystem::path& file, std::size_t members, std::uint32_t seed = 13);

}  // namespace bfbench
