/*
 * Runs one model through alignment or inspection, wherever its bytes come from: sources and drains
 * are plain functions with a context pointer. For a file, the window is opened first, the aligned
 * bytes are appended to an atomic write, the input is closed, and only then is the write committed
 * or abandoned. Inspection asks for the whole model in a single view and writes no file.
 */
#include "cli/model_jobs.hpp"

#include "inspection/view_pof.hpp"
#include "platform/paths.hpp"
#include "platform/text_sink.hpp"

namespace bf {

namespace {

std::span<const std::uint8_t> read_window(void* window, std::uint64_t offset, std::size_t size) {
    return view_file_window(*static_cast<FileWindow*>(window), offset, size);
}

void append_to_file(void* write, std::span<const std::uint8_t> bytes) {
    append_atomic_write(*static_cast<AtomicWrite*>(write), bytes);
}

void discard(void*, std::span<const std::uint8_t>) {}

}  // namespace

// The source holds the window's address, not a copy, and takes its size now, so the window must be
// open already.
InputSource window_source(FileWindow& window) { return InputSource{read_window, &window, window.size}; }

bool open_model_file(std::string_view path, ModelBuffers& buffers, ModelFile& file, std::string& reason) {
    if (!open_file_window(path_from_utf8(path), buffers.input, file.window, reason)) return false;
    file.source = window_source(file.window);
    return true;
}

AlignRun align_model(InputSource in, std::string_view name, TextSink& sink, OutputDrain drain, ModelBuffers& buffers) {
    StreamedResult result = align_source_streamed(in, sink, drain, buffers.output);
    // A failed read is tested first, so it wins over damage and no damage line is printed for it.
    if (result.unreadable) return {ModelOutcome::unreadable, 0};
    if (!result.damage) return {ModelOutcome::aligned, result.size};
    sink_outside(sink, damage_line(name, *result.damage));
    return {ModelOutcome::damaged, 0};
}

AlignRun align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                          ModelBuffers& buffers, std::string& reason) {
    ModelFile file;
    // A default `AlignRun` is unreadable with size 0, and nothing has been created for `out` yet.
    if (!open_model_file(in, buffers, file, reason)) return {};
    AtomicWrite write;
    std::string error;
    bool writable = begin_atomic_write(path_from_utf8(out), write, error, file.window.size);
    // An output that cannot be created is reported after the pass's lines, as a write that fails later is.
    OutputDrain drain = writable ? OutputDrain{append_to_file, &write} : OutputDrain{discard, nullptr};
    AlignRun run = align_model(file.source, name, sink, drain, buffers);
    file.window.file.reset();  // Windows renames nothing over an open file, and the input may be the output
    if (run.outcome != ModelOutcome::aligned) {
        abandon_atomic_write(write);
        return run;
    }
    // Commit is tried only for a write that was begun. A failure of either step ends below, with
    // `error` as the reason printed.
    if (writable && commit_atomic_write(write, error)) return run;
    sink_printf(sink, "CANT WRITE FILE: %s\n", outside_text(sink, out).c_str());
    sink_os_error(sink, out, error);
    return {ModelOutcome::unwritable, 0};
}

InspectRun inspect_model(InputSource in, std::string_view name, TextSink& sink, ModelBuffers&) {
    InspectRun run;
    std::span<const std::uint8_t> image = in.size == 0 ? std::span<const std::uint8_t>{} : in.view(in.context, 0, in.size);
    // A view shorter than the source means the read failed. An empty source is not asked for a
    // view and goes on to the report as an empty image.
    if (image.size() != in.size) {
        run.unreadable = true;
        return run;
    }
    Report report{sink, name};
    run.unaligned = view_pof(report, image);
    run.damage = report.damage;
    return run;
}

}  // namespace bf
