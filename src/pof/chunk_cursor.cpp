/*
 * Walks the chunks by reading each header and stepping over its payload, which is fetched only on
 * request. Every read goes through one function that records a failed source in the cursor, after
 * which steps and fetches all stop.
 */
#include "pof/chunk_cursor.hpp"

namespace bf {

ChunkCursor chunk_cursor(InputSource in, std::uint64_t tail_limit) { return ChunkCursor{in, tail_limit}; }

Step next_chunk(ChunkCursor& cursor, Chunk& chunk) {
    if (cursor.unreadable) return Step::unreadable;
    if (cursor.next >= cursor.in.size) return Step::end;
    if (bytes_left(cursor) < chunk_header_size) return Step::tail;
    auto header = fetch_bytes(cursor, cursor.next, chunk_header_size);
    if (cursor.unreadable) return Step::unreadable;
    chunk = Chunk{};
    chunk.offset = cursor.next;
    read_typechar_and_size(header.data(), chunk.type_char, &chunk.size);
    // Eight or more bytes are left here, so a limit of 7 never matches, while 8 matches a size-0
    // header that ends the input. The cursor stays put, leaving the tail to the caller.
    if (bytes_left(cursor) <= cursor.tail_limit && chunk.size == 0) return Step::tail;
    // The subtraction cannot wrap, as the header is known to fit. With 100 bytes left, a size of
    // 92 fits and 93 does not.
    chunk.fits = chunk.size <= bytes_left(cursor) - chunk_header_size;
    cursor.next = chunk.fits ? cursor.next + chunk_header_size + chunk.size : cursor.in.size;
    return Step::chunk;
}

std::span<const std::uint8_t> fetch_bytes(ChunkCursor& cursor, std::uint64_t offset, std::size_t size) {
    if (cursor.unreadable) return {};
    if (size == 0) return {};
    auto bytes = fetch(cursor.in, offset, size);
    cursor.unreadable = bytes.size() != size;
    return cursor.unreadable ? std::span<const std::uint8_t>{} : bytes;
}

std::span<const std::uint8_t> fetch_payload(ChunkCursor& cursor, const Chunk& chunk, std::uint64_t from,
                                            std::size_t size) {
    return fetch_bytes(cursor, image_offset(chunk, from), size);
}

std::span<const std::uint8_t> hold_payload(ChunkCursor& cursor, const Chunk& chunk) {
    return fetch_payload(cursor, chunk, 0, chunk.size);
}

}  // namespace bf
