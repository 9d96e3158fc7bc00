#include "model/model_road.hpp"

#include <cinttypes>

#include "alignment/version.hpp"
#include "lz4/lz41_drain.hpp"
#include "model/view_pof.hpp"
#include "platform/paths.hpp"
#include "run/text_sink.hpp"
#include "run/write_behind.hpp"

namespace bf {

void print_cant_write(TextSink& sink, std::string_view path, const SystemError& failure) {
    sink_printf(sink, "CANT WRITE FILE: %s\n", outside_text(sink, path).c_str());
    sink_os_error(sink, path, failure);
}

namespace {

std::span<const std::uint8_t> read_window(void* window, std::uint64_t offset, std::size_t size) {
    return read_file_window(*static_cast<FileWindow*>(window), offset, size);
}

void append_to_file(void* write, std::span<const std::uint8_t> bytes) {
    append_atomic_write(*static_cast<AtomicWrite*>(write), bytes);
}

void queue_to_file(void* behind, std::span<const std::uint8_t> bytes) {
    queue_write(*static_cast<WriteBehind*>(behind), bytes);
}

void give_to_file(void* behind, std::vector<std::uint8_t>& bytes) {
    give_write(*static_cast<WriteBehind*>(behind), bytes);
}

// Models this large are written by a thread of their own while the pass goes on.
constexpr std::uint64_t written_behind_from = std::uint64_t{16} << 20;
constexpr std::size_t written_behind_most = std::size_t{4} << 20;  // bytes waiting for that thread

void discard(void*, std::span<const std::uint8_t>) {}

bool begins_with_lz41(InputSource in) {
    if (in.size < lz41_signature_size) return false;
    auto head = in.fetch(in.context, 0, lz41_signature_size);
    return head.size() == lz41_signature_size && has_lz41_signature(head);
}

void print_compressed(TextSink& sink, const ModelSource& model) {
    sink_printf(sink, "LZ41 COMPRESSED: %" PRIu64 " BYTES, %" PRIu64 " BYTES PLAIN\n", model.stored_size,
                model.plain.size);
}

AlignRun align_plain(InputSource plain, std::string_view name, TextSink& sink, OutputDrain drain,
                     ModelBuffers& buffers) {
    StreamedResult result = align_pof(plain, sink, drain, buffers.output, buffers.workers, &buffers.bsp);
    if (result.unreadable) return {ModelOutcome::unreadable, 0};
    if (!result.damage)
        return {result.left_unaligned ? ModelOutcome::left_unaligned : ModelOutcome::aligned, result.size};
    sink_outside(sink, damage_line(name, *result.damage));
    return {ModelOutcome::damaged, 0};
}

// A compressed model is aligned as its plain bytes and encoded again in blocks of the size it came in.
AlignRun align_compressed(const ModelSource& model, std::string_view name, TextSink& sink, OutputDrain drain,
                          ModelBuffers& buffers) {
    print_compressed(sink, model);
    Lz41Encoder encoder = start_lz41(buffers.lz41.layout.trailer.block_size, drain);
    Lz41Blocks blocks(encoder, buffers.workers);
    AlignRun run = align_plain(model.plain, name, sink,
                               OutputDrain{write_lz41_plain, &blocks, nullptr, close_lz41_plain}, buffers);
    if (!wrote(run.outcome)) return run;
    if (blocks.written.fault) {
        print_cant_write(sink, name, system_error(blocks.written.fault->what));
        return {ModelOutcome::unwritable, 0};
    }
    run.size_out = blocks.written.size;
    return run;
}

}  // namespace

ModelSource open_model_source(InputSource in, ModelBuffers& buffers) {
    ModelSource model;
    model.plain = in;
    model.stored_size = in.size;
    if (!begins_with_lz41(in)) return model;
    model.compressed = true;
    Lz41Opened opened = open_lz41(in, buffers.lz41);
    if (!opened.unreadable && !opened.fault && !check_lz41_blocks(buffers.lz41)) {
        opened.unreadable = buffers.lz41.unreadable;
        opened.fault = buffers.lz41.fault;
    }
    model.unreadable = opened.unreadable;
    if (opened.fault)
        model.fault = Damage{"", 0, opened.fault->what, DamageScope::container};
    else
        model.plain = opened.plain;
    return model;
}

InputSource window_source(FileWindow& window) { return InputSource{read_window, &window, window.size}; }

SystemFailure open_model_file(std::string_view path, ModelBuffers& buffers, ModelFile& file) {
    if (SystemFailure failed = open_file_window(path_from_utf8(path), buffers.input, file.window)) return failed;
    file.source = window_source(file.window);
    return std::nullopt;
}

AlignRun align_model(InputSource in, std::string_view name, TextSink& sink, OutputDrain drain, ModelBuffers& buffers) {
    ModelSource model = open_model_source(in, buffers);
    if (model.unreadable) return {ModelOutcome::unreadable, 0};
    if (model.fault) {
        sink_outside(sink, damage_line(name, *model.fault));
        return {ModelOutcome::damaged, 0};
    }
    if (model.compressed) return align_compressed(model, name, sink, drain, buffers);
    return align_plain(model.plain, name, sink, drain, buffers);
}

namespace {

// Opens the input and the output, runs the pass with the buffers `hold` gives for the pass alone, and commits, or
// leaves a written output in `pending` when there is one.
template <class Hold>
AlignRun align_file_holding(std::string_view in, std::string_view name, std::string_view out, TextSink& sink, Hold hold,
                            AtomicWrite* pending) {
    ModelFile file;
    GrowingBuffer unread;  // nothing is read before the pass, which reads into the buffers it holds
    if (SystemFailure failed = open_file_window(path_from_utf8(in), unread, file.window)) {
        AlignRun unopened;
        unopened.open_failure = std::move(*failed);
        return unopened;
    }
    file.source = window_source(file.window);
    AtomicWrite write;
    SystemFailure failed = begin_atomic_write(path_from_utf8(out), write, file.window.size);
    bool writable = !failed;
    // An output that cannot be created is reported after the pass's lines, as a write that fails later is.
    OutputDrain drain = writable ? OutputDrain{append_to_file, &write} : OutputDrain{discard, nullptr};
    WriteBehind behind;
    if (writable && file.window.size >= written_behind_from) {
        start_write_behind(behind, write, written_behind_most);
        drain = OutputDrain{queue_to_file, &behind, give_to_file};
    }
    AlignRun run;
    {
        auto held = hold();
        file.window.buffer = &held->input;
        run = align_model(file.source, name, sink, drain, *held);
    }
    run.size_in = file.window.size;
    finish_write_behind(behind);
    file.window.file.reset();  // the input may be the output, and some systems rename nothing over an open file
    if (!wrote(run.outcome)) {
        abandon_atomic_write(write);
        return run;
    }
    if (writable && pending) {
        *pending = std::move(write);
        return run;
    }
    if (writable) failed = commit_atomic_write(write);
    if (!failed) return run;
    print_cant_write(sink, out, *failed);
    return {ModelOutcome::unwritable, 0, file.window.size};
}

}  // namespace

AlignRun align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                          ModelBuffers& buffers) {
    return align_file_holding(
        in, name, out, sink, [&] { return &buffers; }, nullptr);
}

AlignRun align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                          Pool<ModelBuffers>& pool, AtomicWrite& pending) {
    return align_file_holding(
        in, name, out, sink, [&] { return pool.take(); }, &pending);
}

namespace {

// Aligns the model into nothing, its lines dropped, for what the alignment would make of it.
void judge_alignment(InputSource plain, std::string_view name, TextSink& sink, ModelBuffers& buffers, InspectRun& run) {
    TextSink quiet = worker_sink(sink);
    quiet.discard = true;
    StreamedResult result = align_pof(plain, quiet, OutputDrain{discard, nullptr}, buffers.output, 1, &buffers.bsp);
    if ((run.unreadable = result.unreadable)) return;
    if ((run.damage = result.damage)) {
        sink_outside(sink, damage_line(name, *run.damage));
        ++run.unaligned;
        return;
    }
    run.left_unaligned = result.left_unaligned;
    run.leftover = std::move(result.leftover);
}

}  // namespace

InspectRun inspect_model(InputSource in, std::string_view name, TextSink& sink, ModelBuffers& buffers) {
    return inspect_source(open_model_source(in, buffers), name, sink, buffers);
}

InspectRun inspect_source(const ModelSource& model, std::string_view name, TextSink& sink, ModelBuffers& buffers) {
    InspectRun run;
    run.unreadable = model.unreadable;
    if (run.unreadable) return run;
    if ((run.damage = model.fault)) {
        sink_outside(sink, damage_line(name, *run.damage));
        run.unaligned = 1;
        return run;
    }
    if (model.compressed) print_compressed(sink, model);
    Report report{sink, name};
    run.unaligned = view_pof(report, model.plain);
    run.unreadable = report.unreadable;
    run.damage = report.damage;
    if (run.unreadable || run.damage) return run;
    run.raised = judge_version_raise(model.plain, report.version).raise;
    if (passes(run)) return run;
    judge_alignment(model.plain, name, sink, buffers, run);
    return run;
}

}  // namespace bf
