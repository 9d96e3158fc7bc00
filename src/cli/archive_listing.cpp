// The listing of an archive: its header and one line for every index entry, as stored.
#include "cli/archive_members.hpp"
#include "cli/drivers.hpp"
#include "cli/output.hpp"
#include "run/text_sink.hpp"
#include "vp/vp_archive.hpp"

namespace bf {

namespace {

// The stored fields are unsigned 32-bit; from 2^31 up they print as negative numbers, so
// 4294967295 shows as -1.
int as_signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

void print_header_line(TextSink& sink, const VpHeader& h) {
    sink_printf(sink, "%s|v:%d|index:%d|files:%d\n", outside_text(sink, h.header).c_str(), as_signed(h.version),
                as_signed(h.index_offset), as_signed(h.num_files));
}

// `num_files` is the header's count, not the number of entries in the index, so the two can
// disagree: three entries under a header that says 5 end at "File: 3/5".
void print_entry_line(TextSink& sink, std::uint32_t number, std::uint32_t num_files, const vp_index_entry& e) {
    sink_pieces(sink, "File: ", as_signed(number), "/", as_signed(num_files), " | Offset: ", as_signed(e.offset),
                " | Size: ", as_signed(e.filesize), " | Name: ", OutsideText{entry_name(e)},
                " | Time: ", as_signed(e.timestamp), "\n");
}

}  // namespace

int view_vp_files(std::string_view archive_name, TextSink& sink) {
    OpenArchive open;
    if (open_archive(archive_name, sink, open)) return status_failed;
    const VpArchive& archive = open.archive;
    // Only these two verdicts stop the listing before the header line; any other unsound archive
    // is still listed, and its verdict follows the entries.
    if (archive.check == VpCheck::not_vp || archive.check == VpCheck::short_header) {
        print_vp_check(sink, archive);
        return status_failed;
    }
    print_header_line(sink, archive.header);
    int status = status_ok;
    std::uint32_t number = 1;
    for (const vp_index_entry& entry : archive.index) {
        print_entry_line(sink, number++, archive.header.num_files, entry);
        // The problem line comes right under the entry it concerns, and the loop goes on, so one
        // bad entry hides none of the later ones but still fails the run.
        if (member_past_end(archive, entry)) {
            print_member_problem(sink, archive, entry, MemberRead::past_end);
            status = status_failed;
        }
    }
    if (archive.check != VpCheck::sound) {
        print_vp_check(sink, archive);
        status = status_failed;
    }
    return status;
}

// Only the open decides the status: `check` is not consulted, and no header or entry line is
// printed.
int probe_vp(std::string_view archive, TextSink& sink) {
    OpenArchive open;
    return open_archive(archive, sink, open) ? status_failed : status_ok;
}

}  // namespace bf
