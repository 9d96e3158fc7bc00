/*
 * Stands in for both folder drivers: each prints that it is not available and returns a failure
 * status, touching no folder.
 */
#include "cli/drivers.hpp"
#include "platform/text_sink.hpp"

namespace bf {

int align_folder_pofs(std::string_view, std::string_view, TextSink& sink) {
    sink_write(sink, "Folder alignment is not available yet.\n");
    return status_failed;
}

int show_folder_pofs(std::string_view, bool, TextSink& sink) {
    sink_write(sink, "Folder inspection is not available yet.\n");
    return status_failed;
}

}  // namespace bf
