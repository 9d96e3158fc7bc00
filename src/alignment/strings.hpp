// The routines of the string-bearing chunks: FUEL, GLOW, TXTR, SPCL, DOCK and PATH.
//
// Each copies its chunk record by record, with every counted string padded by zero bytes to a multiple of 4
// and every other field, list and record unchanged, and prints one notice per string it pads. Bytes left
// behind the last record are carried over unchanged and the payload is padded to a multiple of 4.
#pragma once

#include <optional>

#include "alignment/align_state.hpp"

namespace bf {

std::optional<Damage> align_fuel(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);
std::optional<Damage> align_fuel_count(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);
std::optional<Damage> align_glow(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);
std::optional<Damage> align_txtr(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);
std::optional<Damage> align_spcl(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);
std::optional<Damage> align_dock(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);
std::optional<Damage> align_path(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);

}  // namespace bf
