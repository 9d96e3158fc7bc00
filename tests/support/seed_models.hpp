// Small inputs that start the fuzzers' corpora. The models: every chunk family the passes know, in the record
// layouts their routines walk, in the versions that change what the passes do, plus a few broken framings.
#pragma once

#include <string>
#include <vector>

#include "builders/pof_builder.hpp"

namespace bft {

struct SeedModel {
    std::string name;  // a file name without folder
    Bytes image;
};

std::vector<SeedModel> seed_models();

// Archives of the seed models with every kind of entry, and archives damaged in each way the drivers detect.
std::vector<SeedModel> seed_archives();

// Command-line runs (support/cli_properties.hpp) over the seed models, in every mode.
std::vector<SeedModel> seed_command_inputs();

}  // namespace bft
