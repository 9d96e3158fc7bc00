/*
 * Writes chunks to the output as a four-byte type, a size field and a payload, with zero bytes
 * behind it where the size must grow. None of the routines here reports damage.
 */
#include "alignment/basic_chunks.hpp"

namespace bf {

// Returns where the size field lies in `out`, so a caller that learns the payload size later can
// pass 0 and patch it.
std::size_t append_chunk_header(ByteWriter& out, const Chunk& chunk, std::uint32_t size) {
    append_bytes(out, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(chunk.type_char), 4));
    std::size_t size_field = out.size();
    append_u32(out, size);
    return size_field;
}

void append_padded_copy(ByteWriter& out, const Chunk& chunk) {
    // A payload of 10 bytes gets size 12 and two zero bytes; an aligned one gets none.
    auto padded = static_cast<std::uint32_t>(padded_size(chunk.size));
    append_chunk_header(out, chunk, padded);
    append_bytes(out, chunk.payload);
    append_zeros(out, padded - chunk.size);
}

std::optional<Damage> align_basic_chunk(AlignState& state, const Chunk& chunk) {
    if (!is_aligned(chunk.size))
        sink_printf(state.sink, "%s CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n",
                    outside_text(state.sink, chunk.type_char).c_str());
    append_padded_copy(state.out, chunk);
    return std::nullopt;
}

std::optional<Damage> copy_slc2_chunk(AlignState& state, const Chunk& chunk) {
    // The size is kept as it is, so an unaligned payload stays unaligned.
    append_chunk_header(state.out, chunk, chunk.size);
    append_bytes(state.out, chunk.payload);
    return std::nullopt;
}

std::optional<Damage> align_pinf_chunk(AlignState& state, const Chunk& chunk) {
    if (!is_aligned(chunk.size)) sink_write(state.sink, "PINF DATA ALIGNED.\n");
    // Since 36 is a multiple of 4, the sum stays aligned: 10 payload bytes give 48.
    auto new_size = static_cast<std::uint32_t>(padded_size(chunk.size) + 36);
    append_chunk_header(state.out, chunk, new_size);
    append_bytes(state.out, std::span(reinterpret_cast<const std::uint8_t*>(pinf_note), pinf_note_size));
    append_bytes(state.out, chunk.payload);
    // The zeros fill both the rest of the 36 bytes behind the note and the padding.
    append_zeros(state.out, new_size - pinf_note_size - chunk.size);
    return std::nullopt;
}

}  // namespace bf
