// The archive commands: open the streams the drivers work on, refuse an archive named as its own output.
#include "vp/vp_commands.hpp"
#include "platform/streams.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include "cli/drivers.hpp"
#include "platform/text_sink.hpp"
#include "vp/vp_drivers.hpp"

namespace bf {

namespace fs = std::filesystem;

namespace {

fs::path path_of(std::string_view name) { return fs::path(std::string(name)); }

// "Unable to open VP." has the system's reason beside it.
FilePtr open_input(std::string_view name, TextSink& sink) {
    std::string reason;
    FilePtr vp = open_for_reading(path_of(name), reason);
    if (!vp) {
        sink_write(sink, "Unable to open VP.");
        sink_os_error(sink, name, reason);
    }
    return vp;
}

// The same string, or two names of one file on disk (a relative and an absolute path, a link).
bool same_archive(std::string_view in, std::string_view out) {
    std::error_code ec;
    return in == out || fs::equivalent(path_of(in), path_of(out), ec);
}

}  // namespace

int run_align_vp(std::string_view archive_in, std::string_view archive_out, TextSink& sink) {
    FilePtr in = open_input(archive_in, sink);
    if (!in) return status_failed;
    if (same_archive(archive_in, archive_out)) {
        sink_write(sink, "In and out VP files cant be the same.");
        return status_failed;
    }
    return align_vp_pofs({in.get(), archive_in}, archive_out, sink);
}

int run_show_vp(std::string_view archive, bool pause, TextSink& sink) {
    FilePtr vp = open_input(archive, sink);
    if (!vp) return status_failed;
    return show_vp_pofs({vp.get(), archive}, pause, sink);
}

int run_list_vp(std::string_view archive, TextSink& sink) {
    FilePtr vp = open_input(archive, sink);
    if (!vp) return status_failed;
    return view_vp_files({vp.get(), archive}, sink);
}

int run_probe_vp(std::string_view archive, TextSink& sink) {
    return open_input(archive, sink) ? status_ok : status_failed;
}

}  // namespace bf
