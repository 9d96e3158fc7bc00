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

SystemFailure window_failure(FileWindow& window) { return window.failure; }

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

// Opens `path` (a regular file only) as a source; the system's failure when it cannot.
SystemFailure open_model_file(std::string_view path, GrowingBuffer& buffer, ModelFile& file) {
    if (SystemFailure failed = open_file_window(path_from_utf8(path), buffer, file.window)) return failed;
    file.source = window_source(file.window);
    return std::nullopt;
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
        SystemError failure = system_error(blocks.written.fault->what);
        print_cant_write(sink, model.name, failure);
        return {ModelOutcome::unwritable, 0, 0, failure};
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
                            AtomicWrite* pending) {
    ModelFile file;
    GrowingBuffer unread;  // nothing is read before the pass, which reads into the buffers it holds
    if (SystemFailure failed = open_model_file(in, unread, file)) {
        AlignRun unopened;
        unopened.failure = std::move(failed);
        return unopened;
    }
    AtomicWrite write;
    SystemFailure failed = begin_atomic_write(path_from_utf8(out), write, file.window.size);
    bool writable = !failed;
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
    return {ModelOutcome::unwritable, 0, file.window.size, failed};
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

InspectRun unreadable_run(SystemFailure failure) {
    InspectRun run;
    run.unreadable = true;
    run.failure = std::move(failure);
    return run;
}

// Aligns the model into nothing, its lines dropped, for what the alignment would make of it.
void judge_alignment(ModelContext& model, TextSink& sink, InspectRun& run) {
    TextSink quiet = worker_sink(sink);
    quiet.discard = true;
    StreamedResult result = align_pof(model.plain, quiet, discarding_drain(), model.buffers.output,
                                      model.buffers.workers, &model.buffers.bsp);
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
    report.workers = model.buffers.workers;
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
    if (SystemFailure failed = open_model_file(path, buffers.input, file)) return unreadable_run(std::move(failed));
    ModelContext model(file.source, name, path, buffers);
    return inspect_model(model, sink);
}

void print_check_line(TextSink& lines, std::string_view name, std::string_view where, const InspectRun& run) {
    switch (check_verdict(run)) {
        case CheckVerdict::passes: break;
        case CheckVerdict::would_align:
            sink_printf(lines, "would align %s\n", outside_text(lines, name).c_str());
            break;
        case CheckVerdict::cannot_align: sink_outside(lines, named_line("cannot align ", name, run.leftover)); break;
        case CheckVerdict::damaged: sink_outside(lines, damage_line(name, *run.damage)); break;
        case CheckVerdict::unreadable:
            sink_printf(lines, "CANT OPEN FILE: %s\n", outside_text(lines, name).c_str());
            if (run.failure) sink_os_error(lines, where, *run.failure);
            break;
    }
}

InspectRun check_model(ModelContext& model, TextSink& lines) {
    TextSink quiet = worker_sink(lines);
    quiet.discard = true;
    InspectRun run = inspect_model(model, quiet);
    print_check_line(lines, model.name, model.where, run);
    return run;
}

InspectRun check_model_file(std::string_view path, std::string_view name, TextSink& lines, ModelBuffers& buffers) {
    ModelFile file;
    if (SystemFailure failed = open_model_file(path, buffers.input, file)) {
        InspectRun run = unreadable_run(std::move(failed));
        print_check_line(lines, name, path, run);
        return run;
    }
    ModelContext model(file.source, name, path, buffers);
    return check_model(model, lines);
}

}  // namespace bf
