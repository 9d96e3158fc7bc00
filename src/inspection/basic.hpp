// What the inspection shows of every chunk, and of the chunks whose payload it does not parse: the chunk line,
// and the PINF text.
#pragma once

#include <cstdint>

#include "inspection/report.hpp"

namespace bf {

// The file header line: the signature as text, the version, offset 0.
void print_file_header_line(Report& report, std::span<const std::uint8_t> header);

// The chunk line with its alignment mark; returns 1 when the size is unaligned. Basic chunks (and SLDC, SLC2)
// show this line alone: their payload is never read.
std::int32_t print_chunk_line(Report& report, const Chunk& chunk);

// Prints the PINF payload as text up to its first zero byte, piece by piece, then " \n". Returns 1 when the size
// is unaligned.
std::int32_t view_pinf(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);

}  // namespace bf
