// Record layouts of the string-bearing chunks: FUEL, GLOW, TXTR, SPCL, DOCK and PATH.
//
// Each payload is a signed 32-bit record count followed by that many records back to back. A record holds
// counted strings (a signed 32-bit length, then the text, no terminator), fixed fields and lists whose
// lengths are counts inside the record. The readers below parse one record into spans of the payload and
// check every piece against what remains of it, so nothing outside the payload is ever touched. Both the
// alignment pass and the inspection report walk the records with these readers alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pof/chunk_stream.hpp"
#include "pof/damage.hpp"
#include "pof/reader.hpp"

namespace bf {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::size_t glow_point_size = 28;
inline constexpr std::size_t glow_bank_block_size = 28;
inline constexpr std::size_t special_point_vector_size = 16;  // position x, y, z and radius
inline constexpr std::size_t dock_point_size = 24;            // position x, y, z and normal x, y, z
inline constexpr std::size_t path_vertex_fixed_size = 20;     // position x, y, z, radius, turret count

template <class Record>
using RecordReader = std::optional<PayloadFault> (*)(ByteReader& in, Record& record);

// A FUEL thruster (models of version 2117 and later): glow count, properties, 28-byte glow points.
struct ThrusterRecord {
    std::int32_t glow_count;
    ByteSpan properties;
    ByteSpan glow_points;
};

// A GLOW bank: the 28-byte bank block, properties, 28-byte glow points.
struct GlowBankRecord {
    ByteSpan bank_block;
    std::int32_t disp_time, on_time, off_time, obj_parent, lod, type, num_glowpoints;
    ByteSpan properties;
    ByteSpan glow_points;
};

// A TXTR texture: its name alone.
struct TextureRecord {
    ByteSpan name;
};

// A SPCL special point: name, properties, then position and radius as one 16-byte block.
struct SpecialPointRecord {
    ByteSpan name;
    ByteSpan properties;
    ByteSpan vector;
    float x, y, z, radius;
};

// A DOCK dock: properties, the spline path count and its 4-byte entries, the point count and its 24-byte points.
struct DockRecord {
    ByteSpan properties;
    std::int32_t spline_path_count;
    ByteSpan spline_paths;
    std::int32_t point_count;
    ByteSpan points;
};

struct DockPoint {
    float position[3];
    float normal[3];
};

// A PATH path: name, properties, the vertex count and the vertices (each 20 bytes and its turret entries).
struct PathRecord {
    ByteSpan name;
    ByteSpan properties;
    std::int32_t vertex_count;
    ByteSpan vertices;
};

struct PathVertex {
    float position[3];
    float radius;
    std::int32_t turret_count;
    ByteSpan turrets;
};

// The record count that opens the payload. A count of zero or less means no records.
std::optional<Damage> read_record_count(const Chunk& chunk, ByteReader& in, std::int32_t& count);

std::optional<PayloadFault> read_thruster_record(ByteReader& in, ThrusterRecord& record);
std::optional<PayloadFault> read_glow_bank_record(ByteReader& in, GlowBankRecord& record);
std::optional<PayloadFault> read_texture_record(ByteReader& in, TextureRecord& record);
std::optional<PayloadFault> read_special_point_record(ByteReader& in, SpecialPointRecord& record);
std::optional<PayloadFault> read_dock_record(ByteReader& in, DockRecord& record);
std::optional<PayloadFault> read_path_record(ByteReader& in, PathRecord& record);
std::optional<PayloadFault> read_path_vertex(ByteReader& in, PathVertex& vertex);

// Point `index` of a dock's points, which read_dock_record has sized.
DockPoint dock_point(ByteSpan points, std::size_t index);

// The damage of record `index` (from 0) of `count` in `chunk`, found at payload offset fault.at.
Damage record_damage(const Chunk& chunk, std::int32_t index, std::int32_t count, const PayloadFault& fault);

// Reads `count` records from `in`, handing each to visit(record, index) as soon as it is read. Stops at the
// first record that does not fit what remains of the payload and returns its damage.
template <class Record, class Visit>
std::optional<Damage> walk_records(const Chunk& chunk, ByteReader& in, std::int32_t count, RecordReader<Record> read,
                                   Visit&& visit) {
    for (std::int32_t index = 0; index < count; ++index) {
        Record record;
        if (auto fault = read(in, record)) return record_damage(chunk, index, count, *fault);
        visit(record, index);
    }
    return std::nullopt;
}

}  // namespace bf
