#include "cli/run_command.hpp"

#include <cstdio>
#include <string>

#include "cli/bare_form.hpp"
#include "cli/command_line.hpp"
#include "cli/drivers.hpp"
#include "cli/member_stamp.hpp"
#include "platform/environment.hpp"
#include "platform/stream_text.hpp"
#include "run/text_sink.hpp"
#include "vp/vp_format.hpp"

namespace bf {

namespace {

// A form that stamps members takes its stamp before anything is read, so that every member of the run has the same
// one. False, with the value refused on standard error, when the variable holds no number of seconds.
bool take_member_stamp(Command& c, TextSink& sink, std::FILE* error_stream) {
    if (!stamps_members(c.operation)) return true;
    std::optional<std::string> value = environment_variable(epoch_variable);
    std::optional<std::uint32_t> stamp = member_stamp(value, getUnixTime());
    if (stamp) {
        c.options.member_stamp = *stamp;
        return true;
    }
    (void)write_text(error_stream, std::string("brickfitter: ") + epoch_variable +
                                       " is not a number of seconds: " + outside_text(sink, *value) + "\n");
    (void)std::fflush(error_stream);
    return false;
}

// The bare form runs the -mod forms' two halves.
ModSteps mod_steps() {
    return {[](Roots roots, const Options& options, TextSink& sink, ModPlan& plan) {
                return check_mod(roots, options, sink, &plan);
            },
            align_mod};
}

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
        case Operation::bare: return run_bare(c.inputs, o, sink, mod_steps());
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
    Command c = parse_command_line(words);
    // For a program, standard output holds the run's JSON lines alone.
    if (c.options.json) sink.discard = true;
    int status = take_member_stamp(c, sink, usage_stream) ? run_operation(c, sink, usage_stream) : status_usage;
    if (!sink_flush(sink)) {
        report_lost_output(sink);
        if (status == status_ok) status = status_failed;
    }
    return status;
}

}  // namespace bf
