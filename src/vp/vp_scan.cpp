// The scan: the inspection report and the verdict of every model entry, in index order.
#include <cstdint>

#include "cli/drivers.hpp"
#include "inspection/view_pof.hpp"
#include "platform/console.hpp"
#include "vp/vp_drivers.hpp"

namespace bf {

namespace {

// False when the member could not be inspected or its report found damage.
bool scan_model(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry, GrowingBuffer& buffer) {
    std::span<const std::uint8_t> file;
    if (!load_checked_member(sink, archive, entry, buffer, file)) return false;
    Report report{sink, entry_name(entry)};
    std::int32_t unaligned = view_pof(report, file);
    print_named_verdict(sink, entry_name(entry), unaligned);
    return !report.damaged;
}

// Other entries are not inspected, but one whose bytes run past the end of the file is named all the same: the
// archive is damaged there. False for such an entry.
bool pass_over(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry) {
    if (!member_past_end(archive, entry)) return true;
    print_member_past_end(sink, archive, entry);
    return false;
}

void pause_for_key(TextSink& sink) {
    sink_write(sink, "Press any key to view next file...");
    sink_flush(sink);
    wait_for_key();
    clear_console(sink);
}

}  // namespace

int show_vp_pofs(VpStream vp_file, bool pause, TextSink& sink) {
    clear_console(sink);
    VpArchive archive = read_vp_archive(vp_file);
    if (archive.check != VpCheck::sound) {
        print_vp_check(sink, archive);
        return status_failed;
    }
    std::uint32_t total = count_model_entries(archive.index);
    std::uint32_t count = 1;
    int status = status_ok;
    GrowingBuffer buffer;
    for (const vp_index_entry& entry : archive.index) {
        if (!is_model_entry(entry)) {
            if (!pass_over(sink, archive, entry)) status = status_failed;
            continue;
        }
        sink_printf(sink, "\nFILE %d/%d | NAME: %s\n", static_cast<int>(count), static_cast<int>(total),
                    outside_text(sink, entry_name(entry)).c_str());
        if (!scan_model(sink, archive, entry, buffer)) status = status_failed;
        sink_flush(sink);
        if (pause) pause_for_key(sink);
        ++count;
    }
    return status;
}

}  // namespace bf
