#include "model/model_road.hpp"

#include <cinttypes>

#include "alignment/version.hpp"
#include "lz4/lz41_drain.hpp"
#include "model/view_pof.hpp"
#include "platform/paths.hpp"
#include "run/text_sink.hpp"
#include "run/write_behind.hpp"

namespace bf {

void print_cant_write(TextSink& sink, std::string_view path, std::string_view reason) {
    sink_printf(sink, "CANT WRITE FILE: %s\n", outside_text(sink, path).c_str());
    sink_os_error(sink, path, reason);
}

Container container_of(InputSource in) {
    if (in.size < lz41_signature_size) return Container::plain;
    auto head = fetch(in, 0, lz41_signature_size);
    return head.size() == lz41_signature_size && has_lz41_signature(head) ? Container::lz41 : Container::plain;
}

namespace {

// The container's blocks are all decoded before the pass, so that a damaged one prints nothing but its damage.
void open_lz41_model(ModelContext& model, InputSource in) {
    Lz41Reader& reader = model.buffers.lz41;
    Lz41Opened opened = open_lz41(in, reader);
    if (!opened.unreadable && !opened.fault && !check_lz41_blocks(reader)) {
        opened.unreadable = reader.unreadable;
        opened.fault = reader.fault;
    }
    model.unreadable = opened.unreadable;
    if (model.unreadable) model.failure = failure_of(in);
    if (opened.fault)
        model.fault = Damage{"", 0, opened.fault->what, DamageScope::container};
    else
        model.plain = opened.plain;
}

}  // namespace

ModelContext::ModelContext(InputSource in, std::string_view name_, std::string_view where_, ModelBuffers& buffers_)
    : buffers(buffers_), name(name_), where(where_), container(container_of(in)), stored_size(in.size), plain(in) {
    if (container == Container::lz41) open_lz41_model(*this, in);
}

SourceFailure window_failure(FileWindow& window) {
    return window.failure ? SourceFailure{window.failure->code, window.failure->reason} : SourceFailure{};
}

InputSource window_source(FileWindow& window) {
    return source_of<read_file_window, window_failure>(window, window.size);
}

namespace {

// A model file open as a source, which points at its window: it stays where it is.
struct ModelFile {
    ModelFile() = default;
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;

    FileWindow window;
    InputSource source{};
};

// Opens `path` (a regular file only) as a source; false with the system's reason when it cannot.
bool open_model_file(std::string_view path, GrowingBuffer& buffer, ModelFile& file, std::string& reason) {
    if (!open_file_window(path_from_utf8(path), buffer, file.window, reason)) return false;
    file.source = window_source(file.window);
    return true;
}

// Models this large are written by a thread of their own while the pass goes on.
constexpr std::uint64_t written_behind_from = std::uint64_t{16} << 20;
constexpr std::size_t written_behind_most = std::size_t{4} << 20;  // bytes waiting for that thread

void print_compressed(TextSink& sink, const ModelContext& model) {
    sink_printf(sink, "LZ41 COMPRESSED: %" PRIu64 " BYTES, %" PRIu64 " BYTES PLAIN\n", model.stored_size,
                model.plain.size);
}

AlignRun align_plain(ModelContext& model, TextSink& sink, OutputDrain drain) {
    ModelBuffers& buffers = model.buffers;
    StreamedResult result = align_pof(model.plain, sink, drain, buffers.output, buffers.workers, &buffers.bsp);
    if (result.unreadable) return {ModelOutcome::unreadable, 0, 0, failure_of(model.plain)};
    if (!result.damage)
        return {result.left_unaligned ? ModelOutcome::left_unaligned : ModelOutcome::aligned, result.size};
    sink_outside(sink, damage_line(model.name, *result.damage));
    return {ModelOutcome::damaged, 0};
}

AlignRun align_compressed(ModelContext& model, TextSink& sink, OutputDrain drain) {
    print_compressed(sink, model);
    Lz41Encoder encoder = start_lz41(model.buffers.lz41.layout.trailer.block_size, drain);
    Lz41Blocks blocks(encoder, model.buffers.workers);
    AlignRun run = align_plain(model, sink, drain_to<write_lz41_plain, nullptr, close_lz41_plain>(blocks));
    if (!wrote(run.outcome)) return run;
    if (blocks.written.fault) {
        print_cant_write(sink, model.name, blocks.written.fault->what);
        return {ModelOutcome::unwritable, 0};
    }
    run.size_out = blocks.written.size;
    return run;
}

}  // namespace

AlignRun align_model(ModelContext& model, TextSink& sink, OutputDrain drain) {
    if (model.unreadable) return {ModelOutcome::unreadable, 0, 0, model.failure};
    if (model.fault) {
        sink_outside(sink, damage_line(model.name, *model.fault));
        return {ModelOutcome::damaged, 0};
    }
    if (model.container == Container::lz41) return align_compressed(model, sink, drain);
    return align_plain(model, sink, drain);
}

namespace {

// Opens the input and the output, runs the pass with the buffers `hold` gives for the pass alone, and commits, or
// leaves a written output in `pending` when there is one.
template <class Hold>
AlignRun align_file_holding(std::string_view in, std::string_view name, std::string_view out, TextSink& sink, Hold hold,
                            AtomicWrite* pending, std::string& reason) {
    ModelFile file;
    GrowingBuffer unread;  // nothing is read before the pass, which reads into the buffers it holds
    if (!open_model_file(in, unread, file, reason)) return {};
    AtomicWrite write;
    std::string error;
    bool writable = begin_atomic_write(path_from_utf8(out), write, error, file.window.size);
    // An output that cannot be created is reported after the pass's lines, as a write that fails later is.
    OutputDrain drain = writable ? drain_to<append_atomic_write>(write) : discarding_drain();
    WriteBehind behind;
    if (writable && file.window.size >= written_behind_from) {
        start_write_behind(behind, write, written_behind_most);
        drain = drain_to<queue_write, give_write>(behind);
    }
    AlignRun run;
    {
        auto held = hold();
        file.window.buffer = &held->input;
        ModelContext model(file.source, name, in, *held);
        run = align_model(model, sink, drain);
    }
    run.size_in = file.window.size;
    reason = run.failure.reason;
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
    if (writable && commit_atomic_write(write, error)) return run;
    print_cant_write(sink, out, error);
    return {ModelOutcome::unwritable, 0, file.window.size};
}

}  // namespace

AlignRun align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                          ModelBuffers& buffers, std::string& reason) {
    return align_file_holding(
        in, name, out, sink, [&] { return &buffers; }, nullptr, reason);
}

AlignRun align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                          Pool<ModelBuffers>& pool, AtomicWrite& pending, std::string& reason) {
    return align_file_holding(
        in, name, out, sink, [&] { return pool.take(); }, &pending, reason);
}

namespace {

InspectRun unreadable_run(SourceFailure failure) {
    InspectRun run;
    run.unreadable = true;
    run.failure = std::move(failure);
    return run;
}

// Aligns the model into nothing, its lines dropped, for what the alignment would make of it.
void judge_alignment(ModelContext& model, TextSink& sink, InspectRun& run) {
    TextSink quiet = worker_sink(sink);
    quiet.discard = true;
    StreamedResult result =
        align_pof(model.plain, quiet, discarding_drain(), model.buffers.output, 1, &model.buffers.bsp);
    if ((run.unreadable = result.unreadable)) {
        run.failure = failure_of(model.plain);
        return;
    }
    if ((run.damage = result.damage)) {
        sink_outside(sink, damage_line(model.name, *run.damage));
        ++run.unaligned;
        return;
    }
    run.left_unaligned = result.left_unaligned;
    run.leftover = std::move(result.leftover);
}

}  // namespace

InspectRun inspect_model(ModelContext& model, TextSink& sink) {
    if (model.unreadable) return unreadable_run(model.failure);
    InspectRun run;
    if ((run.damage = model.fault)) {
        sink_outside(sink, damage_line(model.name, *run.damage));
        run.unaligned = 1;
        return run;
    }
    if (model.container == Container::lz41) print_compressed(sink, model);
    Report report{sink, model.name};
    run.unaligned = view_pof(report, model.plain);
    if (report.unreadable) return unreadable_run(failure_of(model.plain));
    run.damage = report.damage;
    if (run.damage) return run;
    run.raised = judge_version_raise(model.plain, report.version).raise;
    if (passes(run)) return run;
    judge_alignment(model, sink, run);
    return run;
}

InspectRun inspect_model_file(std::string_view path, std::string_view name, TextSink& sink, ModelBuffers& buffers) {
    ModelFile file;
    std::string reason;
    if (!open_model_file(path, buffers.input, file, reason)) return unreadable_run({0, reason});
    ModelContext model(file.source, name, path, buffers);
    return inspect_model(model, sink);
}

namespace {

// The one line a model that does not pass prints.
CheckVerdict print_check_line(TextSink& lines, std::string_view name, std::string_view where, const InspectRun& run) {
    const CheckVerdict verdict = check_verdict(run);
    switch (verdict) {
        case CheckVerdict::passes: break;
        case CheckVerdict::would_align:
            sink_printf(lines, "would align %s\n", outside_text(lines, name).c_str());
            break;
        case CheckVerdict::cannot_align: sink_outside(lines, named_line("cannot align ", name, run.leftover)); break;
        case CheckVerdict::damaged: sink_outside(lines, damage_line(name, *run.damage)); break;
        case CheckVerdict::unreadable:
            sink_printf(lines, "CANT OPEN FILE: %s\n", outside_text(lines, name).c_str());
            sink_os_error(lines, where, run.failure.reason);
            break;
    }
    return verdict;
}

}  // namespace

CheckVerdict check_model(ModelContext& model, TextSink& lines) {
    TextSink quiet = worker_sink(lines);
    quiet.discard = true;
    return print_check_line(lines, model.name, model.where, inspect_model(model, quiet));
}

CheckVerdict check_model_file(std::string_view path, std::string_view name, TextSink& lines, ModelBuffers& buffers) {
    ModelFile file;
    std::string reason;
    if (!open_model_file(path, buffers.input, file, reason))
        return print_check_line(lines, name, path, unreadable_run({0, reason}));
    ModelContext model(file.source, name, path, buffers);
    return check_model(model, lines);
}

}  // namespace bf
