// Small models that start the fuzzers' corpora: every chunk family the passes know, in the record layouts their
// routines walk, in the versions that change what the passes do, plus a few broken framings.
#pragma once

#include <string>
#include <vector>

#include "support/pof_builder.hpp"

namespace bft {

struct SeedModel {
    std::string name;  // a file name without folder, ending in ".pof"
    Bytes image;
};

std::vector<SeedModel> seed_models();

}  // namespace bft
