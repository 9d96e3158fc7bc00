// The shield collision tree routine for SLDC chunks.
#pragma once

#include <optional>

#include "alignment/align_state.hpp"

namespace bf {

// Copies the SLDC chunk with its payload padded to a multiple of 4, or, in a model whose version is raised,
// leaves it out for the model's own SLC2 chunk or writes the converted tree as an SLC2 chunk in its place. A
// damaged tree in a raised model refuses the model.
std::optional<Damage> align_sldc(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);

}  // namespace bf
