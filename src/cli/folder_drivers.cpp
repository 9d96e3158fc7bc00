// The folder drivers: align every model of a folder into another folder, inspect every model of a folder.
//
// Models are the folder's own entries whose name contains ".pof" (case-sensitive), taken in listing order;
// subfolders are not entered. One model is held at a time, and one model's failure never stops the walk.
#include <string>
#include <vector>

#include "alignment/align_pof.hpp"
#include "cli/drivers.hpp"
#include "cli/model_output.hpp"
#include "inspection/view_pof.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"
#include "platform/text_sink.hpp"

namespace bf {

namespace {

bool is_model_name(std::string_view name) { return name.find(".pof") != std::string_view::npos; }

void print_cant_open(std::string_view name, TextSink& sink) {
    sink_printf(sink, "CANT OPEN FILE: %s\n", outside_text(sink, name).c_str());
}

bool read_model(const std::string& path, std::string_view name, FileBytes& image, TextSink& sink) {
    if (read_whole_file(path_from_utf8(path), image) == ReadStatus::ok) return true;
    print_cant_open(name, sink);
    return false;
}

// IN and OUT lines, the pass's lines, and the aligned model written under the same name. False on failure.
bool align_folder_entry(std::string_view folder_in, std::string_view folder_out, std::string_view name,
                        AlignBuffers& buffers, TextSink& sink) {
    std::string in = entry_path(folder_in, name), out = entry_path(folder_out, name);
    sink_printf(sink, "IN: %s\n", outside_text(sink, in).c_str());
    sink_printf(sink, "OUT: %s\n", outside_text(sink, out).c_str());
    ModelOutcome outcome = align_model_file(in, name, out, sink, buffers);
    if (outcome == ModelOutcome::unreadable) print_cant_open(name, sink);
    return outcome == ModelOutcome::aligned;
}

// The path line, the report and the named verdict; with `pause` the prompt, the key press and the clear.
// False when the model could not be read or is damaged.
bool show_folder_entry(std::string_view folder_in, std::string_view name, bool pause, TextSink& sink) {
    std::string in = entry_path(folder_in, name);
    sink_printf(sink, "%s\n", outside_text(sink, in).c_str());
    FileBytes image;
    if (!read_model(in, name, image, sink)) return false;
    Report report{sink, name};
    std::int32_t unaligned = view_pof(report, image.span());
    image = {};
    print_named_verdict(sink, name, unaligned);
    if (pause) {
        sink_write(sink, "Press any key to view next file...");
        sink_flush(sink);
        wait_for_key();
        clear_console(sink);
    }
    return !report.damaged;
}

}  // namespace

int align_folder_pofs(std::string_view folder_in, std::string_view folder_out, TextSink& sink) {
    std::vector<std::string> names;
    if (!list_folder(folder_in, names)) return status_failed;
    bool ok = true;
    AlignBuffers buffers;
    for (const std::string& name : names) {
        if (!is_model_name(name)) continue;
        ok = align_folder_entry(folder_in, folder_out, name, buffers, sink) && ok;
        ok = sink_flush(sink) && ok;
    }
    return ok ? status_ok : status_failed;
}

int show_folder_pofs(std::string_view folder_in, bool pause, TextSink& sink) {
    std::vector<std::string> names;
    if (!list_folder(folder_in, names)) {
        sink_printf(sink, "CANT OPEN DIRECTORY: %s\n", outside_text(sink, folder_in).c_str());
        return status_failed;
    }
    bool ok = true;
    for (const std::string& name : names) {
        if (!is_model_name(name)) continue;
        ok = show_folder_entry(folder_in, name, pause, sink) && ok;
        ok = sink_flush(sink) && ok;
    }
    return ok ? status_ok : status_failed;
}

}  // namespace bf
