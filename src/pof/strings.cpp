/*
 * Parses the records of the string-bearing chunks by chaining small steps that share one reader,
 * each of which checks the bytes left before it advances. A step yields nothing on success and a
 * fault otherwise, and a record reader stops at the first fault, leaving the fields behind it
 * unset. The reader's position carries from record to record, so records must be read in payload
 * order, after the record count. Faults carry payload offsets, and record_damage ties them to a
 * chunk and a record.
 */
#include "pof/strings.hpp"

#include "pof/le.hpp"

namespace bf {

namespace {

// `what` must fit between "its" and "runs": "glow count" gives "its glow count runs past the end
// of the payload".
PayloadFault past_end(std::size_t at, std::string what) {
    return {at, "its " + what + " runs past the end of the payload"};
}

// On a fault neither `value` nor the position changes, so the fault's offset is the field's first
// byte.
std::optional<PayloadFault> read_int(ByteReader& in, const char* field, std::int32_t& value) {
    if (!in.need(4)) return past_end(in.pos, field);
    value = in.i32();
    return std::nullopt;
}

// A count of list entries inside a record; a negative one gives the list no meaning.
std::optional<PayloadFault> read_list_count(ByteReader& in, const char* field, std::int32_t& count) {
    // Kept because read_int moves past the count; a fault taken from in.pos afterwards would point
    // 4 bytes too far.
    std::size_t at = in.pos;
    if (auto fault = read_int(in, field, count)) return fault;
    // Zero passes and makes an empty list. The callers of read_list depend on this check, since it
    // casts the count to unsigned.
    if (count < 0)
        return PayloadFault{at, std::string("its ") + field + " is negative (" + std::to_string(count) + ")"};
    return std::nullopt;
}

// `count` entries of `entry_size` bytes; the product is taken in 64 bits so that it cannot wrap.
std::optional<PayloadFault> read_list(ByteReader& in, std::int32_t count, std::size_t entry_size, const char* entries,
                                      ByteSpan& list) {
    // For 200,000,000 glow points of 28 bytes this is 5,600,000,000; in 32 bits it would come out
    // as 1,305,032,704 and could pass for a list that fits.
    std::uint64_t size = static_cast<std::uint64_t>(count) * entry_size;
    if (!in.need(size))
        return past_end(in.pos,
                        "list of " + std::to_string(count) + " " + entries + " (" + std::to_string(size) + " bytes)");
    // The cast loses nothing: need() has just bounded the size by what remains, itself a size_t.
    list = in.take(static_cast<std::size_t>(size));
    return std::nullopt;
}

// Callers decode the returned block with plain loads, so this one check has to cover all of its
// fields.
std::optional<PayloadFault> read_block(ByteReader& in, std::size_t size, const char* field, ByteSpan& block) {
    if (!in.need(size)) return past_end(in.pos, field);
    block = in.take(size);
    return std::nullopt;
}

// A counted string, its fault phrased as the string records' damage lines have it.
std::optional<PayloadFault> read_text(ByteReader& in, const char* field, ByteSpan& text) {
    CountedString s;
    // Each failure leaves the reader at the length field, so in.pos is the string's start in every
    // fault below. `text` is set on success alone.
    switch (read_counted_string(in, s)) {
        case StringRead::ok: text = s.text; return std::nullopt;
        case StringRead::no_length: return past_end(in.pos, std::string(field) + " string length");
        case StringRead::negative_length:
            return PayloadFault{in.pos, std::string("its ") + field + " string has a negative length (" +
                                            std::to_string(s.length) + ")"};
        case StringRead::past_end: break;
    }
    return past_end(in.pos, std::string(field) + " string of " + std::to_string(s.length) + " bytes");
}

}  // namespace

// Call this with the reader at the payload's start, before walk_records. Unlike a list count, a
// negative record count is handed on as it is; the loop in walk_records then runs zero times.
std::optional<Damage> read_record_count(const Chunk& chunk, ByteReader& in, std::int32_t& count) {
    if (!in.need(4))
        return payload_damage(chunk, {in.pos, "its payload of " + std::to_string(chunk.size) +
                                                  " bytes has no room for the record count"});
    count = in.i32();
    return std::nullopt;
}

// The glow count lies in front of the properties but its list behind them, so the count waits in
// the record until the string is passed. With 2 glow points and 5 bytes of properties the record
// takes 4 + 9 + 56 = 69 bytes.
std::optional<PayloadFault> read_thruster_record(ByteReader& in, ThrusterRecord& record) {
    if (auto fault = read_list_count(in, "glow count", record.glow_count)) return fault;
    if (auto fault = read_text(in, "properties", record.properties)) return fault;
    return read_list(in, record.glow_count, glow_point_size, "glow points", record.glow_points);
}

std::optional<PayloadFault> read_glow_bank_record(ByteReader& in, GlowBankRecord& record) {
    // This single check covers the seven 4-byte loads that follow.
    if (auto fault = read_block(in, glow_bank_block_size, "bank block", record.bank_block)) return fault;
    const std::uint8_t* b = record.bank_block.data();
    record.disp_time = load_i32(b);
    record.on_time = load_i32(b + 4);
    record.off_time = load_i32(b + 8);
    record.obj_parent = load_i32(b + 12);
    record.lod = load_i32(b + 16);
    record.type = load_i32(b + 20);
    record.num_glowpoints = load_i32(b + 24);
    // The count is the last field of the block, which the reader has already passed, hence in.pos
    // - 4: a block at offset 4 ends at 32 and its count lies at 28.
    if (record.num_glowpoints < 0)
        return PayloadFault{in.pos - 4,
                            "its glow point count is negative (" + std::to_string(record.num_glowpoints) + ")"};
    if (auto fault = read_text(in, "properties", record.properties)) return fault;
    return read_list(in, record.num_glowpoints, glow_point_size, "glow points", record.glow_points);
}

std::optional<PayloadFault> read_texture_record(ByteReader& in, TextureRecord& record) {
    return read_text(in, "name", record.name);
}

std::optional<PayloadFault> read_special_point_record(ByteReader& in, SpecialPointRecord& record) {
    if (auto fault = read_text(in, "name", record.name)) return fault;
    if (auto fault = read_text(in, "properties", record.properties)) return fault;
    // The raw block stays in the record beside the four floats decoded from it.
    if (auto fault = read_block(in, special_point_vector_size, "position and radius block", record.vector))
        return fault;
    const std::uint8_t* v = record.vector.data();
    record.x = load_f32(v);
    record.y = load_f32(v + 4);
    record.z = load_f32(v + 8);
    record.radius = load_f32(v + 12);
    return std::nullopt;
}

std::optional<PayloadFault> read_dock_record(ByteReader& in, DockRecord& record) {
    // Each count stands directly in front of its own list, so the order of these reads is the
    // layout. With empty properties and both counts zero a record is still 12 bytes.
    if (auto fault = read_text(in, "properties", record.properties)) return fault;
    if (auto fault = read_list_count(in, "spline path count", record.spline_path_count)) return fault;
    if (auto fault = read_list(in, record.spline_path_count, 4, "spline path entries", record.spline_paths))
        return fault;
    if (auto fault = read_list_count(in, "point count", record.point_count)) return fault;
    return read_list(in, record.point_count, dock_point_size, "dock points", record.points);
}

std::optional<PayloadFault> read_path_vertex(ByteReader& in, PathVertex& vertex) {
    ByteSpan fixed;
    // The turret count is left out of the block and read on its own, so that a negative one is
    // caught at its own offset. A vertex with 3 turrets takes 16 + 4 + 12 = 32 bytes.
    if (auto fault = read_block(in, path_vertex_fixed_size - 4, "position and radius block", fixed)) return fault;
    for (int i = 0; i < 3; ++i) vertex.position[i] = load_f32(fixed.data() + 4 * i);
    vertex.radius = load_f32(fixed.data() + 12);
    if (auto fault = read_list_count(in, "turret count", vertex.turret_count)) return fault;
    return read_list(in, vertex.turret_count, 4, "turret entries", vertex.turrets);
}

std::optional<PayloadFault> read_path_record(ByteReader& in, PathRecord& record) {
    if (auto fault = read_text(in, "name", record.name)) return fault;
    if (auto fault = read_text(in, "properties", record.properties)) return fault;
    if (auto fault = read_list_count(in, "vertex count", record.vertex_count)) return fault;
    // Vertices differ in size with their turret counts, so the list's end is known only once each
    // has been read. Two vertices with 0 and 3 turrets span 20 + 32 = 52 bytes.
    std::size_t start = in.pos;
    for (std::int32_t index = 0; index < record.vertex_count; ++index) {
        // Decoded only to check it and move the reader; the record keeps the raw bytes, which
        // read_path_vertex can read again.
        PathVertex vertex;
        if (auto fault = read_path_vertex(in, vertex)) {
            // Vertices are numbered from 0 here, whereas record_damage numbers records from 1: a
            // fault may read "record 1 of 2: vertex 0: ...".
            fault->what = "vertex " + std::to_string(index) + ": " + fault->what;
            return fault;
        }
    }
    record.vertices = in.bytes.subspan(start, in.pos - start);
    return std::nullopt;
}

// No bounds check is made: `index` must be below the record's point count. Point 2 starts at byte
// 48, its normal at byte 60.
DockPoint dock_point(ByteSpan points, std::size_t index) {
    const std::uint8_t* p = points.data() + index * dock_point_size;
    DockPoint point;
    for (int i = 0; i < 3; ++i) {
        point.position[i] = load_f32(p + 4 * i);
        point.normal[i] = load_f32(p + 12 + 4 * i);
    }
    return point;
}

// `index` counts from 0 but the text from 1, so index 0 of 3 reads "record 1 of 3".
Damage record_damage(const Chunk& chunk, std::int32_t index, std::int32_t count, const PayloadFault& fault) {
    return payload_damage(
        chunk, {fault.at, "record " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + fault.what});
}

}  // namespace bf
