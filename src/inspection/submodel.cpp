#include "inspection/submodel.hpp"

#include <algorithm>
#include <cinttypes>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pof/chunk_stream.hpp"
#include "pof/submodel.hpp"

namespace bf {

namespace {

// Names and properties are shown cut to what a 36- and a 260-byte text buffer hold.
constexpr std::size_t name_shown = 35;
constexpr std::size_t properties_shown = 259;

// Real trees nest about a dozen levels deep.
constexpr std::int32_t deepest_nesting = 512;

// The work of the walks, counted in bytes: a block visited costs 32 and a line of a child list its prefix and
// at most 96 bytes for the rest. A list runs on through the lists of every SORTNORM block it holds, and lists
// may share blocks, so even the walks of a small acyclic tree can visit its blocks many times over, and those
// of a hostile one multiply without end. Real trees cost about one byte per four payload bytes, which each
// chunk may spend on its own; beyond that a chunk draws on the model's reserve (Report::bsp_work_reserve),
// which lets a small tree whose lists run on into each other be reported whole while a model of many hostile
// chunks still ends promptly.
constexpr std::uint64_t visit_work = 32;
constexpr std::uint64_t line_work = 96;
std::uint64_t own_work(std::size_t payload_size) { return 4 * std::uint64_t{payload_size}; }

// The walks of one chunk's report. They stop once their work passes `work_bound` or at the first damage.
struct BspReport {
    Report& report;
    const Chunk& chunk;
    std::span<const std::uint8_t> p;
    std::vector<bool> on_path;  // SORTNORM blocks whose lists are being walked, by payload offset
    std::uint64_t work_bound;
    std::uint64_t work_left;
    bool stopped = false;
};

std::int32_t stop_walks(BspReport& r, std::size_t at, std::string what) {
    r.stopped = true;
    return report_damage(r.report, payload_damage(r.chunk, {at, std::move(what)}));
}

// Sizes are printed as the 32-bit signed values the report's formats take.
std::int32_t as_printed(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

void print_vec3(TextSink& sink, const char* head, const Vec3& v) {
    sink_printf(sink, "%s( %s;%s;%s ) \n", head, fixed_text(v.x, 2).text, fixed_text(v.y, 2).text,
                fixed_text(v.z, 2).text);
}

void print_fixed_block(TextSink& sink, const SubmodelFixed& f, std::int32_t version) {
    sink_printf(sink, "********* OBJ SUBMODEL NUMBER : %" PRId32 " \n", f.number);
    auto radius = [&] { sink_printf(sink, "********* OBJ SUBOBJECT RADIUS : %s \n", fixed_text(f.radius, 2).text); };
    if (version > version_radius_first) radius();
    sink_printf(sink, "********* OBJ SUBOBJECT PARENT : %" PRId32 " \n", f.parent);
    print_vec3(sink, "********* OBJ VEC3D OFFSET : ", f.offset);
    if (version <= version_radius_first) radius();
    print_vec3(sink, "********* OBJ GEOMETRIC CENTER : ", f.center);
    print_vec3(sink, "********* OBJ BOUNDING BOX MIN : ", f.bbox_min);
    print_vec3(sink, "********* OBJ BOUNDING BOX MAX : ", f.bbox_max);
}

std::int32_t print_string_line(TextSink& sink, const char* label, const CountedString& s, std::size_t shown) {
    std::string text = outside_text(sink, shown_text(s.text, shown));
    sink_printf(sink, "********* OBJ SUBMODEL %s : %s | LENGHT: %" PRId32 " ", label, text.c_str(), s.length);
    return print_size_mark(sink, static_cast<std::uint32_t>(s.length), "string");
}

void print_fields(TextSink& sink, const SubmodelFields& f) {
    sink_printf(sink, "********* OBJ MOVEMENT TYPE : %" PRId32 "\n", f.movement_type);
    sink_printf(sink, "********* OBJ MOVEMENT AXIS : %" PRId32 "\n", f.movement_axis);
    if (f.has_translation) {
        sink_printf(sink, "********* OBJ TRANSLATION TYPE : %" PRId32 "\n", f.translation_type);
        sink_printf(sink, "********* OBJ TRANSLATION AXIS : %" PRId32 "\n", f.translation_axis);
    }
    sink_printf(sink, "********* OBJ RESERVED : %" PRId32 "\n", f.reserved);
    sink_printf(sink, "********* OBJ BSP DATA SIZE : %" PRId32 "\n", f.bsp_data_size);
}

// Counts `work` against the chunk's bound; false (after the damage line) once it is used up.
bool spend_work(BspReport& r, std::size_t at, std::uint64_t work, std::int32_t& count) {
    if (r.work_left >= work) {
        r.work_left -= work;
        return true;
    }
    count += stop_walks(r, at,
                        "the walks of the BSP child lists pass their bound of " + std::to_string(r.work_bound) +
                            " bytes of work; they loop or fan out");
    return false;
}

std::int32_t view_bsp_defpoints(BspReport& r, std::size_t at) {
    if (!fits_at(r.p, at, defpoints_fields_end))
        return stop_walks(r, at, "the DEFPOINTS block runs past the end of the payload");
    DefpointsFields d = read_defpoints_fields(r.p, at);
    sink_printf(r.report.sink,
                "*************BSP DEFPOINTS: N VERTS: %" PRId32 " | N NORMS: %" PRId32 "| VERTEX OFFSET: %" PRId32 " ",
                d.vertex_count, d.normal_count, d.vertex_offset);
    if (is_aligned(static_cast<std::uint32_t>(d.vertex_offset))) {
        sink_write(r.report.sink, mark_aligned);
        return 0;
    }
    sink_write(r.report.sink, "(Warning: Vertex offset is unaligned)\n");
    return 1;
}

std::int32_t view_bsp_sortnorm(BspReport& r, std::size_t at, std::int32_t count);

// "**" for every level of nesting, in one piece.
std::string_view nesting_marks(std::int32_t depth) {
    static const std::string marks(2 * static_cast<std::size_t>(deepest_nesting + 1), '*');
    return std::string_view(marks).substr(0, 2 * static_cast<std::size_t>(depth));
}

// One unaligned block of a child list, behind its nesting marks.
void print_list_line(TextSink& sink, std::int32_t depth, const BspBlock& block, std::uint32_t list_offset) {
    sink_write(sink, nesting_marks(depth));
    sink_printf(sink, "*******************|%" PRId32 " | %" PRId32 "|->%" PRIu32 " ", as_printed(block.type),
                as_printed(block.size), list_offset);
    print_size_mark(sink, block.size);
}

// Walks one child list from `at` to its end block; only blocks of unaligned size are printed.
std::int32_t view_child_list(BspReport& r, std::size_t at, std::int32_t depth) {
    std::int32_t count = 0;
    std::uint32_t list_offset = 0;
    for (;;) {
        if (!spend_work(r, at, visit_work, count)) return count;
        auto block = read_bsp_block(r.p, at);
        if (!block) return count + stop_walks(r, at, "a SORTNORM child list runs past the end of the payload");
        if (!is_aligned(block->size)) {
            if (!spend_work(r, at, 2 * static_cast<std::uint64_t>(depth) + line_work, count)) return count;
            print_list_line(r.report.sink, depth, *block, list_offset);
            ++count;
        }
        if (block->type == bsp_sortnorm) {
            if (r.on_path[at])
                return count + stop_walks(r, at, "a SORTNORM child list leads back into a block it lies under");
            count += view_bsp_sortnorm(r, at, depth + 1);
            if (r.stopped) return count;
        }
        if (block->type == bsp_end_block) return count;
        if (block->size == 0) return count + stop_walks(r, at, "a BSP block in a child list has size 0");
        if (block->size > r.p.size() - at)
            return count + stop_walks(r, at, "a BSP block in a child list runs past the end of the payload");
        at += block->size;
        list_offset += block->size;
    }
}

// Reports the unaligned blocks of the five child lists, front, back, pre, post and on, each behind `count`
// times "**".
std::int32_t view_bsp_sortnorm(BspReport& r, std::size_t at, std::int32_t count) {
    if (count > deepest_nesting)
        return stop_walks(r, at, "SORTNORM blocks nest deeper than " + std::to_string(deepest_nesting) + " levels");
    if (!fits_at(r.p, at, sortnorm_fields_end))
        return stop_walks(r, at, "the SORTNORM block runs past the end of the payload");
    std::int32_t unaligned = 0;
    r.on_path[at] = true;
    for (std::int32_t child : read_sortnorm_children(r.p, at)) {
        if (child == 0) continue;
        std::int64_t list = static_cast<std::int64_t>(at) + child;
        if (list < 0 || static_cast<std::uint64_t>(list) >= r.p.size()) {
            unaligned +=
                stop_walks(r, at, "a SORTNORM child offset of " + std::to_string(child) + " leads outside the payload");
            break;
        }
        unaligned += view_child_list(r, static_cast<std::size_t>(list), count);
        if (r.stopped) break;
    }
    r.on_path[at] = false;
    return unaligned;
}

// Whether the bytes from `at` end the BSP data without a block header: zeros too few to hold one. They are the
// padding the alignment writes behind a last block of unaligned size, or an end block kept as its type word.
bool is_zero_tail(std::span<const std::uint8_t> p, std::size_t at) {
    return p.size() - at < bsp_block_header_size && all_zero(p.subspan(at));
}

// The top-level walk, from the first block of the BSP data to the first end block or, as newer models end
// it, to the end of the payload right behind their last block (or its padding).
std::int32_t view_bsp_blocks(BspReport& r, std::size_t at) {
    std::int32_t count = 0;
    std::uint32_t offset = 0;
    for (;;) {
        if (is_zero_tail(r.p, at)) return count;
        if (!spend_work(r, at, visit_work, count)) return count;
        auto block = read_bsp_block(r.p, at);
        if (!block) return count + stop_walks(r, at, "a BSP block header runs past the end of the payload");
        sink_printf(r.report.sink, "*********|%" PRId32 " | %" PRId32 "|->%" PRId32 " ", as_printed(block->type),
                    as_printed(block->size), as_printed(offset));
        count += print_size_mark(r.report.sink, block->size);
        if (block->type == bsp_defpoints) count += view_bsp_defpoints(r, at);
        if (block->type == bsp_sortnorm) count += view_bsp_sortnorm(r, at, 0);
        if (r.stopped || block->type == bsp_end_block) return count;
        if (block->size == 0) return count + stop_walks(r, at, "a BSP block has size 0");
        if (block->size > r.p.size() - at)
            return count + stop_walks(r, at, "a BSP block runs past the end of the payload");
        at += block->size;
        offset += block->size;
    }
}

}  // namespace

std::int32_t view_submodel(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version) {
    TextSink& sink = report.sink;
    auto payload = hold_payload(cursor, chunk);
    if (cursor.unreadable) return 0;
    SubmodelHead head = read_submodel_head(payload, version);
    std::int32_t count = 0;
    if (head.read_up_to > SubmodelPart::fixed_block)
        print_fixed_block(sink, read_submodel_fixed(head.fixed, version), version);
    if (head.read_up_to > SubmodelPart::name) count += print_string_line(sink, "NAME", head.name, name_shown);
    if (head.read_up_to > SubmodelPart::properties)
        count += print_string_line(sink, "PROPS", head.properties, properties_shown);
    if (head.read_up_to > SubmodelPart::fields) print_fields(sink, read_submodel_fields(head.fields));
    if (head.fault) return count + report_damage(report, payload_damage(chunk, *head.fault));

    std::uint64_t own = own_work(payload.size());
    std::uint64_t bound = own + report.bsp_work_reserve;
    BspReport r{report, chunk, payload, std::vector<bool>(payload.size()), bound, bound};
    count += view_bsp_blocks(r, head.bsp_start);
    std::uint64_t spent = bound - r.work_left;
    if (spent > own) report.bsp_work_reserve -= spent - own;
    if (!r.stopped) sink_write(sink, "\n");
    return count;
}

}  // namespace bf
