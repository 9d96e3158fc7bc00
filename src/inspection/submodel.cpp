/*
 * Writes the report of one submodel chunk and returns its unaligned count. view_submodel reads the
 * head first; if that stops early, the parts before the stop are still printed, followed by the
 * damage. After a whole head it walks the BSP data with a BspPrinter, where the walk decides which
 * blocks are met and the printer only words their lines. The walk's work is bounded, and what it
 * spends is drawn from a reserve in the Report, which the caller keeps between chunks.
 */
#include "inspection/submodel.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pof/chunk_stream.hpp"
#include "pof/submodel.hpp"
#include "pof/submodel_walks.hpp"

namespace bf {

namespace {

// Names and properties are shown cut to what a 36- and a 260-byte text buffer hold.
constexpr std::size_t name_shown = 35;
constexpr std::size_t properties_shown = 259;

// Sizes are printed as the 32-bit signed values the report's formats take.
std::int32_t as_printed(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// A point as the report shows it, "( x;y;z )", among the pieces of its line.
struct Point {
    // Held by reference, so a Point must not outlive its vector; here each is made and used up
    // within one sink_pieces call.
    const Vec3& v;
};

// The most room a point can take: its three numbers at their longest plus 6 characters for "( ",
// two ";" and " )". It must stay at least as large as what put_piece writes, so change the two
// together.
std::size_t piece_most(const TextSink& sink, Point p) {
    return piece_most(sink, Fixed{p.v.x, 2}) + piece_most(sink, Fixed{p.v.y, 2}) + piece_most(sink, Fixed{p.v.z, 2}) +
           std::string_view("( ;; )").size();
}

// Each call returns the place after its last character, where the next one goes on.
char* put_piece(char* out, const TextSink& sink, Point p) {
    out = put_piece(out, sink, "( ");
    out = put_piece(out, sink, Fixed{p.v.x, 2});
    out = put_piece(out, sink, ";");
    out = put_piece(out, sink, Fixed{p.v.y, 2});
    out = put_piece(out, sink, ";");
    out = put_piece(out, sink, Fixed{p.v.z, 2});
    return put_piece(out, sink, " )");
}

// The block's lines in two runs of pieces: a small model prints little else, and each run costs the making of its
// room.
void print_fixed_block(TextSink& sink, const SubmodelFixed& f, std::int32_t version) {
    constexpr char number[] = "********* OBJ SUBMODEL NUMBER : ", radius[] = "********* OBJ SUBOBJECT RADIUS : ",
                   parent[] = "********* OBJ SUBOBJECT PARENT : ", offset[] = "********* OBJ VEC3D OFFSET : ";
    const Fixed r{f.radius, 2};
    // The comparison is strict: version_radius_first itself still takes the second order. Above it
    // the radius line comes before parent and offset, otherwise after both; the lines themselves
    // are the same.
    if (version > version_radius_first)
        sink_pieces(sink, number, f.number, " \n", radius, r, " \n", parent, f.parent, " \n", offset, Point{f.offset},
                    " \n");
    else
        sink_pieces(sink, number, f.number, " \n", parent, f.parent, " \n", offset, Point{f.offset}, " \n", radius, r,
                    " \n");
    sink_pieces(sink, "********* OBJ GEOMETRIC CENTER : ", Point{f.center}, " \n",
                "********* OBJ BOUNDING BOX MIN : ", Point{f.bbox_min}, " \n",
                "********* OBJ BOUNDING BOX MAX : ", Point{f.bbox_max}, " \n");
}

std::int32_t print_string_line(TextSink& sink, std::string_view label, const CountedString& s, std::size_t shown) {
    // Built from the stored length and not from the cut text, so a 300-byte string counts as
    // aligned although at most 259 bytes of it are shown.
    const SizeMark mark{static_cast<std::uint32_t>(s.length), "string"};
    sink_pieces(sink, "********* OBJ SUBMODEL ", label, " : ", OutsideText{shown_text(s.text, shown)},
                " | LENGHT: ", s.length, " ", mark);
    return unaligned_by(mark);
}

void print_fields(TextSink& sink, const SubmodelFields& f) {
    sink_pieces(sink, "********* OBJ MOVEMENT TYPE : ", f.movement_type, "\n",
                "********* OBJ MOVEMENT AXIS : ", f.movement_axis, "\n");
    // When the fields hold no translation, its two lines are left out altogether, without a
    // placeholder.
    if (f.has_translation)
        sink_pieces(sink, "********* OBJ TRANSLATION TYPE : ", f.translation_type, "\n",
                    "********* OBJ TRANSLATION AXIS : ", f.translation_axis, "\n");
    sink_pieces(sink, "********* OBJ RESERVED : ", f.reserved, "\n", "********* OBJ BSP DATA SIZE : ", f.bsp_data_size,
                "\n");
}

// "**" for every level of nesting, in one piece.
std::string_view nesting_marks(std::int32_t depth) {
    // Built once, at the first call, and long enough for depths up to deepest_bsp_nesting + 1;
    // later calls only cut views from it.
    static const std::string marks(2 * static_cast<std::size_t>(deepest_bsp_nesting + 1), '*');
    // Depth 3 gives the first 2 * 3 = 6 asterisks and depth 0 an empty view. The view stays valid
    // after the return because the string is static.
    return std::string_view(marks).substr(0, 2 * static_cast<std::size_t>(depth));
}

// Prints what the walks meet: a line for every block of the top level, the fields of its DEFPOINTS blocks, the
// unaligned blocks of the child lists behind their nesting marks, and the damage where the walks stop.
struct BspPrinter {
    Report& report;
    const Chunk& chunk;

    // Prints only. Unaligned blocks are counted by the walk and reach the total through
    // walked.unaligned, so the printer needs no counter.
    void top_block(std::size_t, const BspBlock& block, std::uint32_t offset) {
        sink_pieces(report.sink, "*********|", as_printed(block.type), " | ", as_printed(block.size), "|->",
                    as_printed(offset), " ", SizeMark{block.size});
    }
    void defpoints(std::size_t, const DefpointsFields& d) {
        sink_pieces(report.sink, "*************BSP DEFPOINTS: N VERTS: ", d.vertex_count,
                    " | N NORMS: ", d.normal_count, "| VERTEX OFFSET: ", d.vertex_offset, " ");
        // This mark judges the vertex offset, not the block's size, which has its own mark on the
        // block's line. Offset 44 is aligned; 46 gets the warning.
        sink_write(report.sink, is_aligned(static_cast<std::uint32_t>(d.vertex_offset))
                                    ? mark_aligned
                                    : std::string_view("(Warning: Vertex offset is unaligned)\n"));
    }
    void list_block(std::size_t, std::int32_t depth, const BspBlock& block, std::uint32_t list_offset) {
        sink_pieces(report.sink, nesting_marks(depth), "*******************|", as_printed(block.type), " | ",
                    as_printed(block.size), "|->", list_offset, " ", SizeMark{block.size});
    }
    void fault(const PayloadFault& fault) { report_damage(report, payload_damage(chunk, fault)); }
};

}  // namespace

std::int32_t view_submodel(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version) {
    TextSink& sink = report.sink;
    auto payload = hold_payload(cursor, chunk);
    if (cursor.unreadable) return 0;
    SubmodelHead head = read_submodel_head(payload, version);
    std::int32_t count = 0;
    // read_up_to names the part where reading stopped, so a part may be printed only when
    // read_up_to lies beyond it. A head that stopped at the name prints its fixed block and no
    // more.
    if (head.read_up_to > SubmodelPart::fixed_block)
        print_fixed_block(sink, read_submodel_fixed(head.fixed, version), version);
    if (head.read_up_to > SubmodelPart::name) count += print_string_line(sink, "NAME", head.name, name_shown);
    if (head.read_up_to > SubmodelPart::properties)
        count += print_string_line(sink, "PROPS", head.properties, properties_shown);
    if (head.read_up_to > SubmodelPart::fields) print_fields(sink, read_submodel_fields(head.fields));
    // A fault in the head ends the report here, before head.bsp_start is used.
    if (head.fault) return count + report_damage(report, payload_damage(chunk, *head.fault));

    BspPrinter printer{report, chunk};
    std::vector<bool> on_path;
    // With a reserve the bound depends on what is left of it; without one it depends on the
    // payload size alone.
    std::uint64_t bound =
        report.has_reserve ? bsp_bound(report.bsp_reserve, payload.size()) : bsp_own_work(payload.size());
    BspWalked walked = walk_bsp_data(payload, head.bsp_start, bound, on_path, printer);
    // Assigned for every walk, not gathered, so it speaks of this chunk only and must be read
    // before the next submodel is viewed. A walk that already had a reserve never asks for one.
    report.needs_reserve = !report.has_reserve && walked.out_of_work;
    draw_on_reserve(report.bsp_reserve, payload.size(), walked.spent);
    // The blank line closes a walk that ran to its end; a stopped walk ends with its damage line
    // instead.
    if (!walked.fault) sink_write(sink, "\n");
    count += walked.unaligned;
    return count;
}

}  // namespace bf
