// Alignment of the submodel chunks, OBJ2 and SOBJ, and of the BSP data they carry.
#pragma once

#include <optional>

#include "alignment/align_state.hpp"

namespace bf {

// Pads the name and the properties, pads every DEFPOINTS block of unaligned size (moving its vertex data and
// raising its vertex offset), copies every other block, pads the payload end and writes the new size. The BSP
// data size and the SORTNORM child offsets that reach across a grown block are raised by the bytes inserted.
// The BSP data is judged by the report's walks (pof/submodel_walks.hpp): from where they cannot take a block at
// the top level the rest is carried over unchanged, and BSP data whose SORTNORM tree breaks is carried over
// unchanged whole, each with a warning. The output's walks name what it keeps unaligned, with a warning each, and
// mark the model left unaligned; a chunk whose aligned tree would break where its own does not is copied whole.
std::optional<Damage> align_submodel(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);

}  // namespace bf
