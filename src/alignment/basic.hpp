// The routines that belong to the pass itself: basic chunk alignment, the unchanged SLC2 copy, the PINF note.
//
// None of them looks inside the payload: they pull it through in pieces and never hold it whole.
#pragma once

#include <optional>

#include "alignment/align_state.hpp"

namespace bf {

// The 34-byte note put in front of every PINF payload: two spaces before the v, a newline at the end.
inline constexpr char pinf_note[] = "Processed with Brickfitter  v 0.3\n";
inline constexpr std::size_t pinf_note_size = sizeof pinf_note - 1;

// Copies the chunk and pads its payload with zeros to a multiple of 4.
std::optional<Damage> align_basic(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);
// Copies the chunk exactly as it is, even when its size is not a multiple of 4.
std::optional<Damage> copy_slc2(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);
// Moves the payload 34 bytes on behind the note and pads it to padded_size + 36.
std::optional<Damage> align_pinf(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);

// Warns when an SLC2 chunk of `size` bytes, which is written as it stands, keeps a size that is not a multiple of
// 4; `offset` is where its tree stood in the input.
void warn_unaligned_slc2(AlignState& state, std::uint64_t offset, std::uint64_t size);

// Appends the chunk's ID and `size` as a chunk header; returns the output offset of the size field.
std::size_t append_chunk_header(ByteWriter& out, const Chunk& chunk, std::uint32_t size);
// Appends the chunk with its payload padded to a multiple of 4, pulling the payload through in pieces.
void append_padded_copy(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);

}  // namespace bf
