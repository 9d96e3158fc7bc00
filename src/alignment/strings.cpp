#include "alignment/strings.hpp"

#include <algorithm>
#include <string_view>

#include "alignment/basic.hpp"
#include "pof/strings.hpp"

namespace bf {

namespace {

// Where a record is written to, and the notice its chunk prints for every string it pads.
struct StringCopy {
    AlignState& state;
    std::string_view notice;
};

// The padded string copy: the length rounded up to a multiple of 4, the text, then the 1 to 3 zero bytes that
// now belong to the string. An aligned string is copied as it is, silently.
void copy_padded_string(StringCopy& copy, ByteSpan text) {
    std::uint64_t padded = padded_size(text.size());
    if (padded != text.size()) sink_write(copy.state.sink, copy.notice);
    append_counted(copy.state.out, text, static_cast<std::uint32_t>(padded));
}

void copy_unchanged(StringCopy& copy, ByteSpan bytes) { append_bytes(copy.state.out, bytes); }
void copy_count(StringCopy& copy, std::int32_t count) { append_i32(copy.state.out, count); }

void write_thruster(StringCopy& copy, const ThrusterRecord& thruster) {
    copy_count(copy, thruster.glow_count);
    copy_padded_string(copy, thruster.properties);
    copy_unchanged(copy, thruster.glow_points);
}

void write_glow_bank(StringCopy& copy, const GlowBankRecord& bank) {
    copy_unchanged(copy, bank.bank_block);
    copy_padded_string(copy, bank.properties);
    copy_unchanged(copy, bank.glow_points);
}

void write_texture(StringCopy& copy, const TextureRecord& texture) { copy_padded_string(copy, texture.name); }

void write_special_point(StringCopy& copy, const SpecialPointRecord& point) {
    copy_padded_string(copy, point.name);
    copy_padded_string(copy, point.properties);
    copy_unchanged(copy, point.vector);
}

void write_dock(StringCopy& copy, const DockRecord& dock) {
    copy_padded_string(copy, dock.properties);
    copy_count(copy, dock.spline_path_count);
    copy_unchanged(copy, dock.spline_paths);
    copy_count(copy, dock.point_count);
    copy_unchanged(copy, dock.points);
}

void write_path(StringCopy& copy, const PathRecord& path) {
    copy_padded_string(copy, path.name);
    copy_padded_string(copy, path.properties);
    copy_count(copy, path.vertex_count);
    copy_unchanged(copy, path.vertices);
}

// The string-chunk frame shared by the six routines: the chunk header (its size field set once the payload is
// complete), the record count unchanged, the records one by one, then whatever the records left of the
// declared payload, carried over as it is and padded with zeros to a multiple of 4.
template <class Record>
std::optional<Damage> align_string_chunk(AlignState& state, ChunkCursor& cursor, const Chunk& chunk,
                                         std::string_view notice, RecordReader<Record> read,
                                         void (*write)(StringCopy&, const Record&)) {
    ByteReader in{hold_payload(cursor, chunk)};
    if (cursor.unreadable) return std::nullopt;
    std::int32_t count = 0;
    if (auto damage = read_record_count(chunk, in, count)) return damage;
    std::size_t size_field = append_chunk_header(state.out, chunk, 0);
    std::size_t payload_start = state.out.size();
    append_i32(state.out, count);
    StringCopy copy{state, notice};
    auto damage =
        walk_records(chunk, in, count, read, [&](const Record& record, std::int32_t) { write(copy, record); });
    if (damage) return damage;
    append_bytes(state.out, in.take(in.remaining()));
    std::size_t written = state.out.size() - payload_start;
    append_zeros(state.out, padded_size(written) - written);
    patch_u32(state.out, size_field, static_cast<std::uint32_t>(padded_size(written)));
    return std::nullopt;
}

}  // namespace

std::optional<Damage> align_fuel(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    return align_string_chunk(state, cursor, chunk, "FUEL DATA ALIGNED.\n", read_thruster_record, write_thruster);
}

// A FUEL chunk from before thrusters had properties is padded as a whole, once the record count the report reads is
// there: a payload too short for it is damage to both.
std::optional<Damage> align_fuel_count(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    ByteReader in{fetch_payload(cursor, chunk, 0, std::min<std::size_t>(chunk.size, 4))};
    if (cursor.unreadable) return std::nullopt;
    std::int32_t count = 0;
    if (auto damage = read_record_count(chunk, in, count)) return damage;
    return align_basic(state, cursor, chunk);
}

std::optional<Damage> align_glow(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    return align_string_chunk(state, cursor, chunk, "GLOW DATA ALIGNED.\n", read_glow_bank_record, write_glow_bank);
}

// "TXRT" is how this notice has always been spelt.
std::optional<Damage> align_txtr(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    return align_string_chunk(state, cursor, chunk, "TXRT DATA ALIGNED.\n", read_texture_record, write_texture);
}

std::optional<Damage> align_spcl(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    return align_string_chunk(state, cursor, chunk, "SPCL DATA ALIGNED.\n", read_special_point_record,
                              write_special_point);
}

std::optional<Damage> align_dock(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    return align_string_chunk(state, cursor, chunk, "DOCK DATA ALIGNED.\n", read_dock_record, write_dock);
}

std::optional<Damage> align_path(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    return align_string_chunk(state, cursor, chunk, "PATH DATA ALIGNED.\n", read_path_record, write_path);
}

}  // namespace bf
