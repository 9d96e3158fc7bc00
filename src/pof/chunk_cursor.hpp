// The one walk over the chunks of a model, shared by both passes, through an input source.
//
// The cursor frames one chunk header at a time and leaves the payload where it is: a routine either holds the
// payload whole (the chunks whose records it parses) or pulls it through in pieces (the chunks it copies or
// prints as they are), so a chunk that is only copied is never held whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pof/chunk_stream.hpp"
#include "pof/input_source.hpp"

namespace bf {

// The tail rule: 1 to 7 bytes after the last chunk cannot hold a chunk header and are a tail rather than a
// chunk; the alignment carries them over, the inspection passes over them. The inspection also passes over a
// last header of size 0 that ends the file (its limit is 8); any other last header is a chunk, and one whose
// payload runs past the end is damage in both passes.
inline constexpr std::uint64_t alignment_tail = 7;
inline constexpr std::uint64_t inspection_tail = 8;

inline constexpr std::size_t payload_piece_size = std::size_t{1} << 20;

struct ChunkCursor {
    InputSource in;
    std::uint64_t tail_limit;                // see the tail rule
    std::uint64_t next = file_header_size;   // where the next chunk header begins
    std::size_t piece = payload_piece_size;  // the most a pull hands over at a time
    bool unreadable = false;                 // the source failed; the walk stops
};

ChunkCursor chunk_cursor(InputSource in, std::uint64_t tail_limit);

enum class Step {
    chunk,       // a chunk header was framed; when it fits, the cursor has moved past the chunk
    tail,        // a tail remains from cursor.next on (see the tail rule)
    end,         // nothing remains
    unreadable,  // the source failed
};

// Frames the chunk header at the cursor. A chunk that does not fit ends the walk: the cursor moves to the end.
Step next_chunk(ChunkCursor& cursor, Chunk& chunk);

// The bytes from cursor.next to the end of the input.
inline std::uint64_t bytes_left(const ChunkCursor& cursor) { return cursor.in.size - cursor.next; }

// `size` bytes of the input from `offset`, valid until the next fetch; empty, and the cursor unreadable, when the
// source fails. The range must lie inside the input.
std::span<const std::uint8_t> fetch_bytes(ChunkCursor& cursor, std::uint64_t offset, std::size_t size);

// `size` bytes of a fitting chunk's payload from payload offset `from`.
std::span<const std::uint8_t> fetch_payload(ChunkCursor& cursor, const Chunk& chunk, std::uint64_t from,
                                            std::size_t size);

// The whole payload of a fitting chunk, for a routine that parses it.
std::span<const std::uint8_t> hold_payload(ChunkCursor& cursor, const Chunk& chunk);

// Hands the payload of a fitting chunk from payload offset `from` to take(piece) in pieces of at most
// cursor.piece bytes, until the payload ends or take returns false. False when the source failed.
template <class Take>
bool pull_payload(ChunkCursor& cursor, const Chunk& chunk, std::uint64_t from, Take&& take) {
    for (std::uint64_t at = from; at < chunk.size;) {
        auto size = static_cast<std::size_t>(std::min<std::uint64_t>(cursor.piece, chunk.size - at));
        auto piece = fetch_payload(cursor, chunk, at, size);
        if (cursor.unreadable) return false;
        if (!take(piece)) return true;
        at += size;
    }
    return true;
}

}  // namespace bf
