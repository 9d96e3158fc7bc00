/*
 * Runs the check step first, which fills a plan, and the align step only when that plan counts
 * models and the user agrees. Both steps and the console come in as callables, so the flow here
 * does no checking or aligning itself.
 */
#include "cli/bare_form.hpp"

#include "cli/launch.hpp"
#include "platform/answer.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "run/text_sink.hpp"

namespace bf {

namespace {

bool answers_yes(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return false;
    // For " y \r" both searches give 1, so the length is 1 + 1 - 1 = 1 and "y" is left; the blank
    // line returned above keeps npos out of this sum.
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    return line == "y" || line == "Y";
}

// The question, and whether its answer is yes. At the end of the input the question's line is ended, so that what
// follows starts a line of its own.
bool agrees(TextSink& sink, const ModPlan& plan, const BareConsole& console) {
    sink_write(sink, "Align ");
    sink_number(sink, plan.models);
    sink_write(sink, " models in ");
    sink_number(sink, plan.files);
    sink_write(sink, " files and ");
    sink_number(sink, plan.archives);
    sink_write(sink, " archives? [y/N] ");
    sink_flush(sink);
    std::optional<std::string> line = console.answer();
    if (!line) sink_write(sink, "\n");
    return line && answers_yes(*line);
}

}  // namespace

BareConsole process_console() {
    return {stdin_is_terminal(), read_input_line, bare_form_waits_for_key(console_process_count()), wait_for_key};
}

int run_bare(Roots paths, const Options& options, TextSink& sink, const ModSteps& steps, const BareConsole& console) {
    ModPlan plan;
    int status = steps.check(paths, options, sink, plan);
    // `asks` is tested before `agrees`, so without a terminal no question is printed and no input
    // is read. An alignment's status replaces the check's.
    if (plan.models == 0)
        sink_write(sink, "Nothing to align.\n");
    else if (console.asks && agrees(sink, plan, console))
        status = steps.align(paths, options, sink);
    if (console.waits) {
        sink_write(sink, "Press any key to close...");
        sink_flush(sink);
        console.wait_for_key();
    }
    return status;
}

}  // namespace bf
