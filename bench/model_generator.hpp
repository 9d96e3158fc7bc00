// Generated inputs for the benchmarks: models of realistic shape and VP archives of many members.
//
// A model is a version 2117 POF with the chunks a ship carries: header, textures, paths, special points, a few
// hundred submodels whose BSP data holds one large DEFPOINTS block and a tree of SORTNORM nodes over thousands of
// polygon blocks, gun and missile banks, docks, thrusters, glow banks, a shield mesh and an SLDC tree. Strings and
// DEFPOINTS blocks have lengths of every residue mod 4, so the alignment pass pads throughout. Every record fills
// its chunk exactly and every child offset lands on a block, so the passes walk the models as they would real
// ones. The same seed always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bfbench {

using Bytes = std::vector<std::uint8_t>;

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

struct Written {
    std::uintmax_t bytes = 0;          // all bytes written
    std::uintmax_t largest_model = 0;  // the largest model among them
};

// A folder of `count` small models named model0000.pof, model0001.pof, ...; the folder is created.
Written write_model_folder(const std::filesystem::path& folder, std::size_t count, std::uint32_t seed = 7);

// A VP archive of `members` stored members under a few directory entries: a fifth of them small models, the rest
// textures, tables and effects, about 30 KB per member on average (10,000 members make about 300 MB).
Written write_vp_archive(const std::filesystem::path& file, std::size_t members, std::uint32_t seed = 11);

}  // namespace bfbench
