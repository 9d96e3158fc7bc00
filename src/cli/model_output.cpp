#include "cli/model_output.hpp"

#include <string>

#include "alignment/align_pof.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/text_sink.hpp"

namespace bf {

namespace {

std::span<const std::uint8_t> view_window(void* window, std::uint64_t offset, std::size_t size) {
    return view_file_window(*static_cast<FileWindow*>(window), offset, size);
}

void append_to_file(void* write, std::span<const std::uint8_t> bytes) {
    append_atomic_write(*static_cast<AtomicWrite*>(write), bytes);
}

void discard(void*, std::span<const std::uint8_t>) {}

}  // namespace

ModelOutcome align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                              AlignBuffers& buffers) {
    FileWindow window;
    if (!open_file_window(path_from_utf8(in), buffers.input, window)) return ModelOutcome::unreadable;
    AtomicWrite write;
    std::string error;
    bool writable = begin_atomic_write(path_from_utf8(out), write, error, window.size);
    // An output that cannot be created is reported after the pass's lines, as a write that fails later is.
    OutputDrain drain = writable ? OutputDrain{append_to_file, &write} : OutputDrain{discard, nullptr};
    InputSource source{view_window, &window, window.size};
    StreamedResult result = align_source_streamed(source, sink, drain, buffers.output);
    window.file.reset();  // Windows renames nothing over a file that is open, and the input may be the output
    if (result.damage || result.unreadable) {
        abandon_atomic_write(write);
        if (result.unreadable) return ModelOutcome::unreadable;
        sink_outside(sink, damage_line(name, *result.damage));
        return ModelOutcome::refused;
    }
    if (writable && commit_atomic_write(write, error)) return ModelOutcome::aligned;
    sink_printf(sink, "CANT WRITE FILE: %s\n", outside_text(sink, out).c_str());
    return ModelOutcome::refused;
}

}  // namespace bf
