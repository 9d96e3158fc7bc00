/*
 * Implements the chunk routines that work from a chunk's size alone. Each computes the final size
 * first, writes the header, then streams the payload and adds any zeros. That order matters
 * because the header may already have been handed to the drain while the payload is still being
 * pulled. If the source fails midway, the routine still returns normally and the chunk loop stops
 * on the cursor's unreadable flag.
 */
#include "alignment/basic.hpp"

#include <string>

namespace bf {

namespace {

// The payload, pulled in pieces; what is held is handed on before a piece whenever it passes the threshold (the
// chunk's header is already final, so no position in the output is held).
void pull_into_output(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    pull_payload(cursor, chunk, 0, [&](std::span<const std::uint8_t> piece) {
        hand_on_when_full(state);
        append_bytes(state.out, piece);
        return true;
    });
}

}  // namespace

std::size_t append_chunk_header(ByteWriter& out, const Chunk& chunk, std::uint32_t size) {
    std::uint8_t* header = append_room(out, chunk_header_size);
    std::copy(chunk.type_char, chunk.type_char + 4, header);
    store_u32(header + 4, size);
    // The size field is the header's last 4 bytes; the position holds only until the output is
    // next handed on.
    return out.size() - 4;
}

void append_padded_copy(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    // A 10-byte payload gives 12, so two zeros follow. The cast fits because check_size refuses
    // images near the 32-bit limit.
    auto padded = static_cast<std::uint32_t>(padded_size(chunk.size));
    append_chunk_header(state.out, chunk, padded);
    pull_into_output(state, cursor, chunk);
    append_zeros(state.out, padded - chunk.size);
}

std::optional<Damage> align_basic(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    if (!is_aligned(chunk.size))
        sink_pieces(state.sink, OutsideText{chunk.type_char}, " CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n");
    append_padded_copy(state, cursor, chunk);
    return std::nullopt;
}

void warn_unaligned_slc2(AlignState& state, std::uint64_t offset, std::uint64_t size) {
    if (is_aligned(size)) return;
    // The line must end in a full stop and newline, since warn_stays_unaligned cuts two characters
    // off.
    warn_stays_unaligned(state, "SLC2 CHUNK AT OFFSET " + std::to_string(offset) + " STAYS UNALIGNED: SIZE " +
                                    std::to_string(size) + ".\n");
}

std::optional<Damage> copy_slc2(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    state.seen_slc2 = true;
    warn_unaligned_slc2(state, chunk.offset, chunk.size);
    append_chunk_header(state.out, chunk, chunk.size);
    pull_into_output(state, cursor, chunk);
    return std::nullopt;
}

std::optional<Damage> align_pinf(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    if (!is_aligned(chunk.size)) sink_write(state.sink, "PINF DATA ALIGNED.\n");
    // The 34-byte note is not a multiple of 4, so 36 is added. For 10 payload bytes: 12 + 36 = 48,
    // leaving 48 - 34 - 10 = 4 zeros.
    auto new_size = static_cast<std::uint32_t>(padded_size(chunk.size) + 36);
    append_chunk_header(state.out, chunk, new_size);
    for (std::size_t i = 0; i < pinf_note_size; ++i) state.out.bytes.push_back(static_cast<std::uint8_t>(pinf_note[i]));
    pull_into_output(state, cursor, chunk);
    append_zeros(state.out, new_size - pinf_note_size - chunk.size);
    return std::nullopt;
}

}  // namespace bf
