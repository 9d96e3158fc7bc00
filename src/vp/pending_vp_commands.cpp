/*
 * Answers the four archive commands alike: one message goes to the sink and a failed status comes
 * back, with archive names and the pause flag ignored and no file opened.
 */
#include "cli/drivers.hpp"
#include "platform/text_sink.hpp"
#include "vp/vp_commands.hpp"

namespace bf {

namespace {

int not_yet(TextSink& sink) {
    sink_write(sink, "Archives are not available yet.\n");
    return status_failed;
}

}  // namespace

int run_align_vp(std::string_view, std::string_view, TextSink& sink) { return not_yet(sink); }
int run_show_vp(std::string_view, bool, TextSink& sink) { return not_yet(sink); }
int run_list_vp(std::string_view, TextSink& sink) { return not_yet(sink); }
int run_probe_vp(std::string_view, TextSink& sink) { return not_yet(sink); }

}  // namespace bf
