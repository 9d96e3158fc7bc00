// The shield collision tree routine for SLDC chunks.
#pragma once

#include <optional>

#include "alignment/align_state.hpp"

namespace bf {

// Copies the SLDC chunk with its payload padded to a multiple of 4. For a version 2117 model the tree is also
// converted and written as a new SLC2 chunk directly behind it; a damaged tree then refuses the model.
std::optional<Damage> align_sldc_chunk(AlignState& state, const Chunk& chunk);

}  // namespace bf
