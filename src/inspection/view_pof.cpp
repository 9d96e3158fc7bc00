/*
 * Prints the report of a whole model image in one forward pass and adds up its unaligned sizes and
 * strings. view_pof steps from chunk header to chunk header, prints each chunk's line, and lets
 * the routine found by choose_report print the payload and return its own count. A chunk that runs
 * past the end stops the pass, since no further header can be found behind it. The verdict
 * functions turn the final total into a closing line.
 */
#include "inspection/view_pof.hpp"

#include <cinttypes>
#include <string_view>

#include "inspection/string_reports.hpp"
#include "inspection/view_submodel.hpp"
#include "pof/le.hpp"

namespace bf {

namespace {

std::int32_t report_pinf(Report& report, const Chunk& chunk, std::int32_t) { return view_pinf(report, chunk.payload); }

struct ReportEntry {
    std::string_view id;
    ReportRoutine routine;
};

// Chunks not listed here (HDR2, OHDR, SHLD, " EYE", GPNT, MPNT, TGUN, TMIS, ACEN, SLDC, SLC2 and every ID
// the tool does not know) show their chunk line alone.
constexpr ReportEntry report_table[] = {
    {"TXTR", [](Report& r, const Chunk& c, std::int32_t) { return view_txtr(r, c); }},
    {"PINF", report_pinf},
    {"PATH", [](Report& r, const Chunk& c, std::int32_t) { return view_path(r, c); }},
    {"SPCL", [](Report& r, const Chunk& c, std::int32_t) { return view_spcl(r, c); }},
    {"DOCK", [](Report& r, const Chunk& c, std::int32_t) { return view_dock(r, c, true); }},
    {"FUEL", view_fuel},
    {"GLOW", [](Report& r, const Chunk& c, std::int32_t) { return view_glow(r, c); }},
    {"OBJ2", view_bsp_data},
    {"SOBJ", view_bsp_data},
};

// The file header is read like a chunk header, with the version where a chunk has its size, and
// prints in the same form at offset 0. The image must hold file_header_size bytes, which view_pof
// checks first.
void print_file_header_line(Report& report, std::span<const std::uint8_t> image) {
    char signature[5];
    std::uint32_t version;
    read_typechar_and_size(image.data(), signature, &version);
    sink_printf(report.sink, "|%s | %" PRId32 "|->%ld\n", outside_text(report.sink, signature).c_str(),
                static_cast<std::int32_t>(version), 0L);
}

// The chunk line with its alignment mark; returns 1 when the size is unaligned.
std::int32_t print_chunk_line(Report& report, const Chunk& chunk) {
    // The string made by outside_text lives until the end of this statement, so its c_str() is
    // valid for the whole call.
    sink_printf(report.sink, "|%s | %" PRId32 "|->%zu ", outside_text(report.sink, chunk.type_char).c_str(),
                static_cast<std::int32_t>(chunk.size), chunk.offset);
    if (is_aligned(chunk.size)) {
        sink_write(report.sink, mark_aligned);
        return 0;
    }
    // The size shown is the stored one rounded up to a multiple of 4: a chunk of 10 bytes is told
    // 12.
    sink_printf(report.sink, "(Warning: Unaligned, chunk size should be %" PRId32 ")\n",
                static_cast<std::int32_t>(padded_size(chunk.size)));
    return 1;
}

}  // namespace

ReportRoutine choose_report(std::string_view id) {
    for (const auto& entry : report_table)
        if (entry.id == id) return entry.routine;
    return nullptr;
}

std::int32_t view_pinf(Report& report, std::span<const std::uint8_t> payload) {
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    // Without a zero byte, find gives npos and substr takes the whole payload.
    sink_outside(report.sink, text.substr(0, text.find('\0')));
    sink_write(report.sink, " \n");
    return is_aligned(payload.size()) ? 0 : 1;
}

std::int32_t view_pof(Report& report, std::span<const std::uint8_t> pof_bytes) {
    if (pof_bytes.size() < file_header_size) return report_damage(report, short_file_damage(pof_bytes.size()));
    print_file_header_line(report, pof_bytes);
    std::int32_t version = load_i32(pof_bytes.data() + 4);
    std::int32_t alignment = 0;
    // A chunk is listed while at least 9 bytes remain; a shorter tail is passed over silently.
    for (std::size_t offset = file_header_size; offset + chunk_header_size < pof_bytes.size();) {
        Chunk chunk = read_chunk(pof_bytes, offset);
        alignment += print_chunk_line(report, chunk);
        // Must come before the routine and the step: the payload is not all there, and its size
        // would carry offset past the end.
        if (!chunk.fits) return alignment + report_damage(report, chunk_past_end_damage(chunk));
        if (ReportRoutine routine = choose_report(chunk.id())) alignment += routine(report, chunk, version);
        sink_write(report.sink, "\n");
        // Steps by the stored size, not the padded one: a 10-byte chunk at offset 100 puts the
        // next header at 100 + 8 + 10 = 118.
        offset += chunk_header_size + chunk.size;
    }
    return alignment;
}

void print_verdict(TextSink& sink, std::int32_t unaligned) {
    sink_write(sink, unaligned != 0 ? "FILE is UNALIGNED\n" : "FILE is ALIGNED\n");
}

void print_named_verdict(TextSink& sink, std::string_view name, std::int32_t unaligned) {
    sink_printf(sink, "FILE %s is %s\n", outside_text(sink, name).c_str(), unaligned != 0 ? "UNALIGNED" : "ALIGNED");
}

}  // namespace bf
