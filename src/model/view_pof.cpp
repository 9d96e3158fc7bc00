#include "model/view_pof.hpp"

#include <string_view>

#include "inspection/basic.hpp"
#include "model/chunk_registry.hpp"
#include "pof/le.hpp"

namespace bf {

namespace {

// The chunk lines and reports from the first chunk to the tail, which is passed over silently.
std::int32_t view_chunks(Report& report, ChunkCursor& cursor, std::int32_t version) {
    std::int32_t alignment = 0;
    Chunk chunk;
    while (next_chunk(cursor, chunk) == Step::chunk) {
        alignment += print_chunk_line(report, chunk);
        if (!chunk.fits) return alignment + report_damage(report, chunk_past_end_damage(chunk));
        if (ReportRoutine routine = chunk_kind(chunk.id(), version).report)
            alignment += routine(report, cursor, chunk, version);
        if (cursor.unreadable) break;
        sink_write(report.sink, "\n");
    }
    report.unreadable = cursor.unreadable;
    return alignment;
}

}  // namespace

std::int32_t view_pof(Report& report, InputSource in) {
    if (in.size < file_header_size) return report_damage(report, short_file_damage(in.size));
    ChunkCursor cursor = chunk_cursor(in, inspection_tail);
    auto header = fetch_bytes(cursor, 0, file_header_size);
    if ((report.unreadable = cursor.unreadable)) return 0;
    if (auto damage = signature_damage(header)) return report_damage(report, *damage);
    print_file_header_line(report, header);
    report.version = load_i32(header.data() + 4);
    return view_chunks(report, cursor, report.version);
}

void print_verdict(TextSink& sink, std::int32_t unaligned) {
    sink_write(sink, unaligned != 0 ? "FILE is UNALIGNED\n" : "FILE is ALIGNED\n");
}

void print_named_verdict(TextSink& sink, std::string_view name, std::int32_t unaligned) {
    sink_pieces(sink, "FILE ", OutsideText{name}, unaligned != 0 ? " is UNALIGNED\n" : " is ALIGNED\n");
}

}  // namespace bf
