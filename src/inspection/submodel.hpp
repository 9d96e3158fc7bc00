// The report of the submodel chunks, OBJ2 and SOBJ: the fixed block, the strings, the four fields and the
// blocks of the BSP data.
#pragma once

#include <cstdint>

#include "inspection/report.hpp"

namespace bf {

// Prints the submodel's fields and one line per block of the BSP data up to the first end block or the end of
// the payload; DEFPOINTS blocks get their counts and vertex offset, SORTNORM blocks the unaligned blocks of
// their child lists, depth first. Returns the unaligned count. Walks that would leave the payload, loop, nest
// too deep or fan out beyond a bound stop with a damage line.
std::int32_t view_submodel(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);

}  // namespace bf
