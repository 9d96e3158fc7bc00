// Alignment of the submodel chunks, OBJ2 and SOBJ, and of the BSP data they carry.
#pragma once

#include <optional>

#include "alignment/align_state.hpp"

namespace bf {

// Pads the name and the properties, pads every DEFPOINTS block of unaligned size (moving its vertex data and
// raising its vertex offset), copies every other block, pads the payload end and writes the new size. The BSP
// data size and the SORTNORM child offsets that reach across a grown block are raised by the bytes inserted.
// BSP data the walk cannot take as blocks is carried over unchanged from that point, with a warning; BSP data
// whose SORTNORM tree fails its check (check_bsp_tree) is carried over unchanged whole, with a warning.
std::optional<Damage> align_submodel(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);

}  // namespace bf
