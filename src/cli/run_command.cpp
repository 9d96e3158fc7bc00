#include "cli/run_command.hpp"

#include <cstdio>

#include "cli/command_line.hpp"
#include "cli/drivers.hpp"
#include "platform/text_sink.hpp"
#include "vp/vp_commands.hpp"

namespace bf {

namespace {

int run_operation(const Command& c, TextSink& sink, std::FILE* usage_stream) {
    switch (c.operation) {
        case Operation::help: sink_write(sink, usage_text); return status_ok;
        case Operation::version: sink_write(sink, "Brickfitter 0.3\n"); return status_ok;
        case Operation::view_file: return view_file_pof(c.input, sink);
        case Operation::view_folder: return show_folder_pofs(c.input, c.pause, sink);
        case Operation::view_vp: return run_show_vp(c.input, c.pause, sink);
        case Operation::align_folder: return align_folder_pofs(c.input, c.output, sink);
        case Operation::align_file:
            if (c.input == c.output) {
                sink_write(sink, "In and out folders cant be the same.");
                return status_failed;
            }
            return align_file_pof(c.input, c.output, sink);
        case Operation::align_vp: return run_align_vp(c.input, c.output, sink);
        case Operation::list_vp: return run_list_vp(c.input, sink);
        case Operation::check_files: return check_files_pofs(c.files, c.options, sink, usage_stream);
        case Operation::check_folder: return check_folder_pofs(c.input, c.options, sink, usage_stream);
        case Operation::check_vp: return check_vp_pofs(c.input, c.options, sink, usage_stream);
        case Operation::probe_vp: {
            int status = run_probe_vp(c.input, sink);
            if (status != status_ok) return status;
            break;
        }
        case Operation::none: break;
    }
    std::fputs(usage_text, usage_stream);
    return status_usage;
}

}  // namespace

int run_command(std::span<const std::string_view> words, TextSink& sink, std::FILE* usage_stream) {
    int status = run_operation(parse_command_line(words), sink, usage_stream);
    if (!sink_flush(sink) && status == status_ok) status = status_failed;
    return status;
}

}  // namespace bf
