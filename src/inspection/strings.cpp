/*
 * Turns the payloads of chunks that carry counted strings into report lines and returns how many
 * unaligned lengths and damage lines they gave. Apart from the count-only FUEL report, the
 * routines end in view_records, handing it a count label, a record reader and a print lambda. It
 * holds the payload, prints the count line and walks the records; the print helper of each record
 * kind writes to report.sink and returns that record's share of the total. The cursor's unreadable
 * flag is tested after a payload is asked for and before anything is read from it.
 */
#include "inspection/strings.hpp"

#include <algorithm>
#include <string_view>

#include "pof/strings.hpp"

namespace bf {

namespace {

// Texts are shown from a 260-byte buffer: at most 259 bytes, and only up to the first zero byte, so a string
// padded by the alignment pass shows without its trailing zeros. The length shown is always the stored one.
constexpr std::size_t shown_text_limit = 259;

// A counted string made ready for its line. Length and text are kept apart because they can
// differ: "fuel" padded with four zero bytes prints length 8 beside a text of four characters.
struct ShownString {
    std::int32_t length;
    OutsideText text;  // as printed, with no zero byte
    StringMark mark;   // of the length, which ends the string's line
};

ShownString shown(ByteSpan text) {
    // Taken from the whole span before shown_text cuts it, so cutting never changes the mark. A
    // 300-byte string prints at most 259 bytes, yet reports 300 and counts as aligned, since 300 =
    // 4 * 75.
    const auto length = static_cast<std::int32_t>(text.size());
    return {length, {shown_text(text, shown_text_limit)}, {length}};
}

// Opens every report: reads the record count and prints the count line "<label> : <count> \n". Returns false, having
// reported the damage, when the payload cannot hold the count.
bool print_count_line(Report& report, const Chunk& chunk, ByteReader& in, std::int32_t& count, std::int32_t& unaligned,
                      std::string_view label) {
    if (auto damage = read_record_count(chunk, in, count)) {
        // The damage goes into the same total as unaligned strings, so a caller can return that
        // total at once when this function answers false.
        unaligned += report_damage(report, *damage);
        return false;
    }
    sink_pieces(report.sink, label, " : ", count, " \n");
    return true;
}

// Walks the records after the count line, printing each with print(record, index), which returns the record's
// unaligned count.
template <class Record, class Print>
std::int32_t view_records(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::string_view count_label,
                          RecordReader<Record> read, Print&& print) {
    ByteReader in{hold_payload(cursor, chunk)};
    // An unreadable payload prints no count line and adds nothing; the flag stays set in the
    // cursor for the caller to find.
    if (cursor.unreadable) return 0;
    std::int32_t count = 0;
    std::int32_t unaligned = 0;
    // On damage to the count itself, unaligned already holds what report_damage returned, and no
    // record is walked.
    if (!print_count_line(report, chunk, in, count, unaligned, count_label)) return unaligned;
    // Printing happens inside the walk, so the records read before a damaged one already stand in
    // the report when the damage line follows them.
    auto damage = walk_records(chunk, in, count, read,
                               [&](const Record& record, std::int32_t index) { unaligned += print(record, index); });
    if (damage) unaligned += report_damage(report, *damage);
    return unaligned;
}

// Shared by view_fuel and view_fuel_count, so that the count line reads the same in both.
constexpr std::string_view fuel_count_label = "********* FUEL NUM THRUSTERS";

std::int32_t print_thruster(Report& report, const ThrusterRecord& thruster) {
    ShownString p = shown(thruster.properties);
    sink_pieces(report.sink, "********* FUEL PROPERTIES=> LENGTH: ", p.length, " | PROPERTIES : ", p.text,
                " | GLOWS: ", thruster.glow_count, " ", p.mark);
    // The returned count comes from the very mark that ended the line, so the printed mark and the
    // total cannot disagree. The other print helpers keep to this too.
    return unaligned_by(p.mark);
}

// The leading newline sets the bank off with an empty line. The fixed fields carry no alignment
// mark; the properties string alone decides the returned count. Glow points are shown as a number
// and not listed.
std::int32_t print_glow_bank(Report& report, const GlowBankRecord& bank) {
    sink_pieces(report.sink, "\n*********** GLOW DIS_TIME: ", bank.disp_time, " | ON_TIME: ", bank.on_time,
                " | OFF_TIME: ", bank.off_time, " | PARENT: ", bank.obj_parent, " | LOD: ", bank.lod,
                " | TYPE: ", bank.type, " | NUM_GLOWPOINTS: ", bank.num_glowpoints, "\n");
    ShownString p = shown(bank.properties);
    sink_pieces(report.sink, "*********** GLOW PROPERTIES=> LENGTH: ", p.length, " | PROPERTIES : ", p.text, " ",
                p.mark);
    return unaligned_by(p.mark);
}

// An empty name has length 0, a multiple of 4, and so counts as aligned.
std::int32_t print_texture(Report& report, const TextureRecord& texture) {
    ShownString n = shown(texture.name);
    sink_pieces(report.sink, "********* TXTR TEXTURE LENGTH: ", n.length, " | NAME : ", n.text, " ", n.mark);
    return unaligned_by(n.mark);
}

// Both strings are counted, each on its own: a 5-byte name with 8-byte properties adds 1, and two
// odd lengths add 2.
std::int32_t print_special_point(Report& report, const SpecialPointRecord& point) {
    sink_write(report.sink, "**********\n");
    ShownString n = shown(point.name);
    sink_pieces(report.sink, "********** SPCL LENGTH: ", n.length, " -> NAME : ", n.text, " ", n.mark);
    std::int32_t unaligned = unaligned_by(n.mark);
    ShownString p = shown(point.properties);
    sink_pieces(report.sink, "********** SPCL LENGTH ", p.length, " -> PROPS: ", p.text, " ", p.mark);
    unaligned += unaligned_by(p.mark);
    // The radius is given six places where the coordinates get two.
    sink_pieces(report.sink, "********** SPCL VECTOR POINT: ( ", Fixed{point.x, 2}, ";", Fixed{point.y, 2}, ";",
                Fixed{point.z, 2}, " ) | RADIUS: ", Fixed{point.radius, 6}, "\n");
    return unaligned;
}

// Docks and their points are numbered from 1.
std::int32_t print_dock(Report& report, const DockRecord& dock, std::int32_t number, bool show) {
    ShownString p = shown(dock.properties);
    sink_pieces(report.sink, "********* DOCK ", number, " PROPERTIES LENGTH: ", p.length, " | PROPERTIES : ", p.text,
                " | SPLINE PATHS: ", dock.spline_path_count, " ", p.mark);
    std::int32_t unaligned = unaligned_by(p.mark);
    sink_pieces(report.sink, "*********** DOCK NUM POINTS : ", dock.point_count, " \n");
    // The point count above is printed either way. Leaving here costs nothing in the total, since
    // the point lines below carry no string and add no count.
    if (!show) return unaligned;
    for (std::int32_t index = 0; index < dock.point_count; ++index) {
        // Points are fetched by their index from 0 but shown as index + 1, so the first one
        // fetched prints as point 1.
        DockPoint point = dock_point(dock.points, static_cast<std::size_t>(index));
        sink_pieces(report.sink, "*********** DOCK POINT: ", index + 1, " | POSITION: ( ", Fixed{point.position[0], 2},
                    " ; ", Fixed{point.position[1], 2}, " ; ", Fixed{point.position[2], 2}, " )\n");
        sink_pieces(report.sink, "*********** DOCK POINT: ", index + 1, " | NORMAL: ( ", Fixed{point.normal[0], 2},
                    " ; ", Fixed{point.normal[1], 2}, " ; ", Fixed{point.normal[2], 2}, " )\n");
    }
    return unaligned;
}

// Path vertices are numbered from 0.
std::int32_t print_path(Report& report, const PathRecord& path) {
    ShownString n = shown(path.name);
    sink_pieces(report.sink, "*********** PATH NAME => LENGTH: ", n.length, " | NAME : ", n.text, " ", n.mark);
    std::int32_t unaligned = unaligned_by(n.mark);
    ShownString p = shown(path.properties);
    sink_pieces(report.sink, "*********** PATH PROPERTIES => LENGTH: ", p.length, " | PROPERTIES : ", p.text, " ",
                p.mark);
    unaligned += unaligned_by(p.mark);
    sink_pieces(report.sink, "*********** PATH NUM VERTS : ", path.vertex_count, " \n");
    // The vertices are read in sequence, each read starting where the last one ended, unlike dock
    // points, which are reached by index. A vertex therefore cannot be skipped without reading it.
    ByteReader in{path.vertices};
    for (std::int32_t index = 0; index < path.vertex_count; ++index) {
        PathVertex vertex;
        read_path_vertex(in, vertex);  // cannot fail: read_path_record has sized the vertices
        sink_pieces(report.sink, "*********** PATH VERT: ", index, " | POSITION: ( ", Fixed{vertex.position[0], 2},
                    " ; ", Fixed{vertex.position[1], 2}, " ; ", Fixed{vertex.position[2], 2},
                    " ) | RADIUS: ", Fixed{vertex.radius, 2}, " | NUM TURRETS: ", vertex.turret_count, "\n");
    }
    return unaligned;
}

}  // namespace

std::int32_t view_fuel_count(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t) {
    // Fetches the count alone, not the thrusters. A payload of 3 bytes gives min(3, 4) = 3, and
    // the short read is then reported as damage by print_count_line.
    ByteReader in{fetch_payload(cursor, chunk, 0, std::min<std::size_t>(chunk.size, 4))};
    if (cursor.unreadable) return 0;
    std::int32_t count = 0;
    std::int32_t unaligned = 0;
    // The result can be ignored: nothing is printed after the count, and any damage is already in
    // unaligned.
    print_count_line(report, chunk, in, count, unaligned, fuel_count_label);
    return unaligned;
}

// The version is not looked at here. read_thruster_record expects each thruster to have
// properties, so the choice between this routine and view_fuel_count has to be made before the
// call.
std::int32_t view_fuel(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t) {
    return view_records(report, cursor, chunk, fuel_count_label, read_thruster_record,
                        [&](const ThrusterRecord& thruster, std::int32_t) { return print_thruster(report, thruster); });
}

std::int32_t view_glow(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t) {
    return view_records(report, cursor, chunk, "********* GLOW NUM GLOWBANCKS", read_glow_bank_record,
                        [&](const GlowBankRecord& bank, std::int32_t) { return print_glow_bank(report, bank); });
}

std::int32_t view_txtr(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t) {
    return view_records(report, cursor, chunk, "********* TXTR TEXTURE NUMBER", read_texture_record,
                        [&](const TextureRecord& texture, std::int32_t) { return print_texture(report, texture); });
}

std::int32_t view_spcl(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t) {
    return view_records(
        report, cursor, chunk, "********** SPCL NUM SPECIAL POINTS", read_special_point_record,
        [&](const SpecialPointRecord& point, std::int32_t) { return print_special_point(report, point); });
}

// The walk numbers records from 0, hence index + 1 for the dock number. With show_points false,
// each dock still prints its properties line and its point count.
std::int32_t view_docks(Report& report, ChunkCursor& cursor, const Chunk& chunk, bool show_points) {
    return view_records(
        report, cursor, chunk, "********* DOCK NUM DOCKS", read_dock_record,
        [&](const DockRecord& dock, std::int32_t index) { return print_dock(report, dock, index + 1, show_points); });
}

// Fixes show_points to true, which gives the DOCK report the same parameters as its neighbours.
std::int32_t view_dock(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t) {
    return view_docks(report, cursor, chunk, true);
}

std::int32_t view_path(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t) {
    return view_records(report, cursor, chunk, "********* PATH NUM PATHS", read_path_record,
                        [&](const PathRecord& path, std::int32_t) { return print_path(report, path); });
}

}  // namespace bf
