/*
 * Prints the header line, the line of a chunk and the text of a PINF chunk, and returns 1 for an
 * unaligned size so that the caller can sum the results.
 */
#include "inspection/basic.hpp"

#include <string>
#include <string_view>

namespace bf {

void print_file_header_line(Report& report, std::span<const std::uint8_t> header) {
    char signature[5];
    std::uint32_t version;
    read_typechar_and_size(header.data(), signature, &version);
    sink_pieces(report.sink, "|", OutsideText{signature}, " | ", static_cast<std::int32_t>(version), "|->0\n");
}

std::int32_t print_chunk_line(Report& report, const Chunk& chunk) {
    // One mark serves both the printed text and the returned count, so they cannot differ.
    const SizeMark mark{chunk.size};
    sink_pieces(report.sink, "|", OutsideText{chunk.id()}, " | ", static_cast<std::int32_t>(chunk.size), "|->",
                chunk.offset, " ", mark);
    return unaligned_by(mark);
}

std::int32_t view_pinf(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t) {
    std::string held;  // a UTF-8 sequence cut by the end of a piece
    pull_payload(cursor, chunk, 0, [&](std::span<const std::uint8_t> piece) {
        std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
        // With no zero in the piece, `substr` keeps all of it and the lambda returns true; "abc",
        // a zero and "def" print "abc" and return false.
        std::size_t zero = text.find('\0');
        sink_outside_piece(report.sink, held, text.substr(0, zero));
        return zero == std::string_view::npos;
    });
    // Shows what is left of a sequence that no later piece completed.
    sink_outside(report.sink, held);
    if (cursor.unreadable) return 0;
    sink_write(report.sink, " \n");
    return is_aligned(chunk.size) ? 0 : 1;
}

}  // namespace bf
