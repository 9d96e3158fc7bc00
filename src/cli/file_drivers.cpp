// The single-file drivers: align one model into another file, inspect one model.
#include <string>

#include "alignment/align_pof.hpp"
#include "cli/drivers.hpp"
#include "inspection/view_pof.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/text_sink.hpp"

namespace bf {

namespace {

void append_to_file(void* write, std::span<const std::uint8_t> bytes) {
    append_atomic_write(*static_cast<AtomicWrite*>(write), bytes);
}

void discard(void*, std::span<const std::uint8_t>) {}

}  // namespace

// The output streams into a temporary file beside `out` as the pass goes and replaces `out` only once the model is
// done, so a damaged model or a failed write leaves `out` as it was.
int align_file_pof(std::string_view in, std::string_view out, TextSink& sink) {
    clear_console(sink);
    FileBytes image;
    if (read_whole_file(std::string(in), image) != ReadStatus::ok) {
        sink_write(sink, "CANT OPEN FILE.");
        return status_failed;
    }
    AtomicWrite write;
    std::string error;
    bool writable = begin_atomic_write(std::string(out), write, error);
    // An output that cannot be created is reported after the pass's lines, as a write that fails later is.
    OutputDrain drain = writable ? OutputDrain{append_to_file, &write} : OutputDrain{discard, nullptr};
    StreamedResult result = align_pof_streamed(image.span(), sink, drain);
    image = {};
    if (result.damage) {
        abandon_atomic_write(write);
        sink_write(sink, damage_line(in, *result.damage));
        return status_failed;
    }
    if (!writable || !commit_atomic_write(write, error)) {
        sink_printf(sink, "CANT WRITE FILE: %.*s (%s)\n", static_cast<int>(out.size()), out.data(), error.c_str());
        return status_failed;
    }
    return status_ok;
}

int view_file_pof(std::string_view file, TextSink& sink) {
    FileBytes image;
    if (read_whole_file(std::string(file), image) != ReadStatus::ok) {
        sink_write(sink, "CANT OPEN FILE.");
        return status_failed;
    }
    Report report{sink, file};
    std::int32_t unaligned = view_pof(report, image.span());
    print_verdict(sink, unaligned);
    return report.damaged ? status_failed : status_ok;
}

}  // namespace bf
