// The archive commands: open the streams the drivers work on, refuse an archive named as its own output.
#include "vp/vp_commands.hpp"
#include "platform/streams.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/drivers.hpp"
#include "platform/paths.hpp"
#include "platform/text_sink.hpp"
#include "vp/vp_drivers.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_files.hpp"
#endif

namespace bf {

namespace fs = std::filesystem;

namespace {

fs::path path_of(std::string_view name) { return path_from_utf8(name); }

FilePtr open_input(std::string_view name) { return open_for_reading(path_of(name)); }

// The same string, or two names of one file on disk (a relative and an absolute path, a link).
bool same_archive(std::string_view in, std::string_view out) {
#if defined(_WIN32)
    // Equal strings settle it without asking the file system.
    return in == out || windows::same_file(path_of(in), path_of(out));
#else
    // With an error code given, equivalent returns false instead of throwing, as when the output
    // does not exist yet.
    std::error_code ec;
    return in == out || fs::equivalent(path_of(in), path_of(out), ec);
#endif
}

int unable_to_open(TextSink& sink) {
    sink_write(sink, "Unable to open VP.");
    return status_failed;
}

}  // namespace

int run_align_vp(std::string_view archive_in, std::string_view archive_out, TextSink& sink) {
    FilePtr in = open_input(archive_in);
    if (!in) return unable_to_open(sink);
    // Compared before the output is opened, so a refused command has not touched the file, which
    // is also the input.
    if (same_archive(archive_in, archive_out)) {
        sink_write(sink, "In and out VP files cant be the same.");
        return status_failed;
    }
    FilePtr out(open_vp_output(path_of(archive_out)));
    if (!out) {
        sink_write(sink, "Unable to write VP file to that location.");
        return status_failed;
    }
    int status = align_vp_pofs({in.get(), archive_in}, {out.get(), archive_out}, sink);
    // Closed by hand because buffered bytes may be written only now, and the pointer's own
    // clean-up would lose the result. release() prevents a second close. The close comes first in
    // the condition, so it happens whatever the status, but its failure is reported only when the
    // repack itself succeeded.
    if (std::fclose(out.release()) != 0 && status == status_ok) {
        // Taken before the name is prepared and printed, since those calls may change errno.
        const char* reason = std::strerror(errno);
        sink_printf(sink, "CANT WRITE VP FILE: %s (%s)\n", outside_text(sink, archive_out).c_str(), reason);
        status = status_failed;
    }
    return status;
}

int run_show_vp(std::string_view archive, bool pause, TextSink& sink) {
    FilePtr vp = open_input(archive);
    if (!vp) return unable_to_open(sink);
    // The driver only borrows the stream, which is closed when vp goes out of scope after the
    // status is known.
    return show_vp_pofs({vp.get(), archive}, pause, sink);
}

int run_list_vp(std::string_view archive, TextSink& sink) {
    FilePtr vp = open_input(archive);
    if (!vp) return unable_to_open(sink);
    return view_vp_files({vp.get(), archive}, sink);
}

int run_probe_vp(std::string_view archive, TextSink& sink) {
    // The opened stream is a temporary: it is tested, then closed at the end of this statement,
    // with nothing read from it.
    return open_input(archive) ? status_ok : unable_to_open(sink);
}

}  // namespace bf
