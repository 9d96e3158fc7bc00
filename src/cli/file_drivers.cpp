// The single-file drivers: align one model into another file, inspect one model.
#include <string>

#include "alignment/align_pof.hpp"
#include "cli/drivers.hpp"
#include "cli/model_output.hpp"
#include "inspection/view_pof.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/text_sink.hpp"

namespace bf {

int align_file_pof(std::string_view in, std::string_view out, TextSink& sink) {
    clear_console(sink);
    AlignBuffers buffers;
    ModelOutcome outcome = align_model_file(in, in, out, sink, buffers);
    if (outcome == ModelOutcome::unreadable) sink_write(sink, "CANT OPEN FILE.");
    return outcome == ModelOutcome::aligned ? status_ok : status_failed;
}

int view_file_pof(std::string_view file, TextSink& sink) {
    FileBytes image;
    if (read_whole_file(path_from_utf8(file), image) != ReadStatus::ok) {
        sink_write(sink, "CANT OPEN FILE.");
        return status_failed;
    }
    Report report{sink, file};
    std::int32_t unaligned = view_pof(report, image.span());
    print_verdict(sink, unaligned);
    return report.damaged ? status_failed : status_ok;
}

}  // namespace bf
