// Reports of the string-bearing chunks: FUEL, GLOW, TXTR, SPCL, DOCK and PATH.
//
// Each prints its chunk's record count, a line for every counted string (its stored length, its text and an
// alignment mark) and some of the fixed fields, and returns the number of strings whose length is not a
// multiple of 4. A record that does not fit the payload ends the report with a damage line, counted too.
#pragma once

#include <cstdint>

#include "inspection/report.hpp"

namespace bf {

// Report routines. Thrusters carry properties only above version 2116; older FUEL chunks show their thruster
// count alone.
std::int32_t view_fuel(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);
// The FUEL chunk of a model before version 2117, whose thrusters carry no properties: its thruster count alone.
std::int32_t view_fuel_count(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);
std::int32_t view_glow(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);
std::int32_t view_txtr(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);
std::int32_t view_spcl(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);
std::int32_t view_dock(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);
std::int32_t view_path(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);

// The DOCK report; `show_points` adds the position and normal lines of every dock point, as view_dock does.
std::int32_t view_docks(Report& report, ChunkCursor& cursor, const Chunk& chunk, bool show_points);

}  // namespace bf
