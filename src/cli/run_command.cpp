#include "cli/run_command.hpp"

#include <cstdio>
#include <string>

#include "cli/command_line.hpp"
#include "cli/drivers.hpp"
#include "platform/stream_text.hpp"
#include "run/text_sink.hpp"

namespace bf {

namespace {

int run_operation(const Command& c, TextSink& sink, std::FILE* usage_stream) {
    const Options& o = c.options;
    switch (c.operation) {
        case Operation::help: sink_write(sink, usage_text); return status_ok;
        case Operation::version: sink_write(sink, "Brickfitter 0.3\n"); return status_ok;
        case Operation::view_file: return view_file_pof(c.input, sink);
        case Operation::view_folder: return show_folder_pofs(c.input, c.pause, o, sink);
        case Operation::view_vp: return show_vp_pofs(c.input, c.pause, o, sink);
        case Operation::align_folder: return align_folder_pofs(c.input, c.output, o, sink);
        case Operation::align_file: return align_file_pof(c.input, c.output, o, sink);
        case Operation::align_vp: return align_vp_pofs(c.input, c.output, o, sink);
        case Operation::list_vp: return view_vp_files(c.input, sink);
        case Operation::check_files: return check_files_pofs(c.inputs, o, sink);
        case Operation::check_folder: return check_folder_pofs(c.inputs, o, sink);
        case Operation::check_vp: return check_vp_pofs(c.inputs, o, sink);
        case Operation::check_mod: return check_mod(c.inputs, o, sink);
        case Operation::align_mod: return align_mod(c.inputs, o, sink);
        case Operation::probe_vp:
            if (probe_vp(c.input, sink) != status_ok) return status_failed;
            break;
        case Operation::none: break;
    }
    // The line holds the command line's own words, so it is shown as outside text is.
    (void)write_text(usage_stream, "brickfitter: " + outside_text(sink, c.problem) + "\n" + usage_text);
    (void)std::fflush(usage_stream);
    return status_usage;
}

}  // namespace

int run_command(std::span<const std::string_view> words, TextSink& sink, std::FILE* usage_stream) {
    int status = run_operation(parse_command_line(words), sink, usage_stream);
    if (!sink_flush(sink)) {
        report_lost_output(sink);
        if (status == status_ok) status = status_failed;
    }
    return status;
}

}  // namespace bf
