#include "model/model_road.hpp"

#include <algorithm>

#include "alignment/version.hpp"
#include "lz4/lz41_drain.hpp"
#include "model/view_pof.hpp"
#include "platform/paths.hpp"
#include "run/batch.hpp"
#include "run/text_sink.hpp"
#include "run/write_behind.hpp"

namespace bf {

void print_cant_write(TextSink& sink, std::string_view path, const SystemError& failure) {
    sink_pieces(sink, "CANT WRITE FILE: ", OutsideText{path}, "\n");
    sink_os_error(sink, path, failure);
}

unsigned submodel_workers(unsigned asked) {
    return asked != 0 ? asked : std::clamp(batch_workers(0) / 2, 1u, submodel_workers_most);
}

Container container_of(InputSource in) {
    if (in.size < lz41_signature_size) return Container::plain;
    auto head = fetch(in, 0, lz41_signature_size);
    return head.size() == lz41_signature_size && has_lz41_signature(head) ? Container::lz41 : Container::plain;
}

namespace {

// The threads of one compressed model on `processors` (-threads N, or those the process may run on). Encoding its
// blocks costs several times all the rest, so the encoders take every processor; from 8 up, every one but the
// pass's own, which then is busy most of the time (it reads the blocks' compressed bytes, takes them decoded, walks
// the chunks and cuts the output), so that it is not left waiting its turn while the encoders wait for it. Decoding
// (about a twentieth of the encoding) and the submodel chunks (less) take two workers each, busy a fifth of the
// time; below four processors the pass's thread does both itself. On 10 processors 9 encoders with two and two
// took 0.41 s, with six submodel workers 0.47 s, and 6 encoders with two and two, for a processor per thread,
// 0.66 s; on 4, 3 encoders took a tenth longer than 4.
struct CompressedWorkers {
    unsigned encoders, decoders, submodel;
};

constexpr unsigned pass_processor_from = 8;

CompressedWorkers compressed_workers(unsigned processors) {
    if (processors < 4) return {processors, 1, 1};
    return {processors >= pass_processor_from ? processors - 1 : processors, 2, 2};
}

// Only the trailer and the table are read here: the pass decodes the blocks, and what it leaves is checked after it
// (judge_container).
void open_lz41_model(ModelContext& model, InputSource in) {
    model.buffers.lz41.workers = compressed_workers(model.buffers.workers).decoders;
    Lz41Opened opened = open_lz41(in, model.buffers.lz41);
    model.unreadable = opened.unreadable;
    if (model.unreadable) model.failure = failure_of(in);
    if (opened.fault)
        model.fault = Damage{"", 0, opened.fault->what, DamageScope::container};
    else
        model.plain = opened.plain;
}

// Decodes the blocks of a compressed model that no pass has decoded yet, and takes what the reader found: a block
// that does not decode is the container's fault, a source that failed makes the model unreadable. A pass reads the
// blocks in order, so what it met first is what a check from the front would have met.
void judge_container(ModelContext& model) {
    if (model.container != Container::lz41 || model.fault || model.unreadable) return;
    Lz41Reader& reader = model.buffers.lz41;
    if (!reader.fault && !reader.unreadable) check_lz41_blocks(reader);
    if (reader.fault) {
        model.fault = Damage{"", 0, reader.fault->what, DamageScope::container};
    } else if (reader.unreadable) {
        model.unreadable = true;
        model.failure = failure_of(reader.compressed);
    }
}

}  // namespace

ModelContext::ModelContext(InputSource in, std::string_view name_, std::string_view where_, ModelBuffers& buffers_)
    : buffers(buffers_), name(name_), where(where_), container(container_of(in)), stored_size(in.size), plain(in) {
    if (container == Container::lz41) open_lz41_model(*this, in);
}

SystemFailure window_failure(FileWindow& window) { return window.failure; }

InputSource window_source(FileWindow& window) {
    return source_of<read_file_window, window_failure, read_file_window_into>(window, window.size);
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
constexpr std::size_t written_behind_most = std::size_t{1} << 20;  // bytes waiting for that thread

void print_compressed(TextSink& sink, const ModelContext& model) {
    sink_pieces(sink, "LZ41 COMPRESSED: ", model.stored_size, " BYTES, ", model.plain.size, " BYTES PLAIN\n");
}

AlignRun align_plain(ModelContext& model, TextSink& sink, OutputDrain drain, unsigned submodel_workers) {
    ModelBuffers& buffers = model.buffers;
    StreamedResult result = align_pof(model.plain, sink, drain, buffers.output, submodel_workers, &buffers.bsp);
    AlignRun run;
    run.version_in = result.version;
    if (result.unreadable) {
        run.failure = failure_of(model.plain);
        return run;
    }
    if ((run.damage = result.damage)) {
        sink_outside(sink, damage_line(model.name, *result.damage));
        run.outcome = ModelOutcome::damaged;
        return run;
    }
    run.outcome = result.left_unaligned ? ModelOutcome::left_unaligned : ModelOutcome::aligned;
    run.size_out = result.size;
    run.version_out = result.raised ? new_pof_version : *result.version;
    run.leftover = std::move(result.leftover);
    return run;
}

// A compressed model's lines are held until its container is known to be whole, so that a damaged container prints
// its damage line alone, and every block is decoded once, by the pass. Past this many bytes of lines the blocks not
// yet decoded are checked at once and the lines go on as they come: a model of many small chunks then costs a
// second decode of what follows, not memory.
constexpr std::size_t held_lines_most = std::size_t{1} << 20;

struct HeldPass {
    ModelContext& model;
    TextSink& sink;  // where the lines go once the container is known to be whole
    TextSink held;
    Lz41Blocks& blocks;
    bool judged = false;
};

// Once the lines held pass their bound, the container is judged and the lines go on as they come.
void after_hand_on(HeldPass& pass) {
    if (!pass.judged && pass.held.text.size() >= held_lines_most) {
        judge_container(pass.model);
        pass.judged = true;
    }
    if (!pass.judged) return;
    if (pass.model.fault || pass.model.unreadable)
        pass.held = worker_sink(pass.sink);  // never printed
    else
        pass_on(pass.sink, pass.held);
}

void write_held(HeldPass& pass, std::span<const std::uint8_t> plain) {
    write_lz41_plain(pass.blocks, plain);
    after_hand_on(pass);
}

void give_held(HeldPass& pass, std::vector<std::uint8_t>& plain) {
    give_lz41_plain(pass.blocks, plain);
    after_hand_on(pass);
}

std::string close_held(HeldPass& pass) { return close_lz41_plain(pass.blocks); }

AlignRun align_compressed(ModelContext& model, TextSink& sink, OutputDrain drain) {
    Lz41Encoder encoder = start_lz41(model.buffers.lz41.layout.trailer.block_size, drain);
    const CompressedWorkers workers = compressed_workers(model.buffers.workers);
    Lz41Blocks blocks(encoder, workers.encoders);
    HeldPass pass{model, sink, worker_sink(sink), blocks};
    print_compressed(pass.held, model);
    AlignRun run = align_plain(model, pass.held, drain_to<write_held, give_held, close_held>(pass), workers.submodel);
    judge_container(model);
    if (model.fault) {
        sink_outside(sink, damage_line(model.name, *model.fault));
        AlignRun damaged;
        damaged.outcome = ModelOutcome::damaged;
        damaged.damage = model.fault;
        return damaged;
    }
    if (model.unreadable) {
        AlignRun unread;
        unread.failure = model.failure;
        return unread;
    }
    pass_on(sink, pass.held);
    if (!wrote(run.outcome)) return run;
    if (blocks.written.fault) {
        SystemError failure = system_error(blocks.written.fault->what);
        print_cant_write(sink, model.name, failure);
        run.outcome = ModelOutcome::unwritable;
        run.size_out = 0;
        run.version_out.reset();
        run.failure = failure;
        return run;
    }
    run.size_out = blocks.written.size;
    return run;
}

AlignRun align_container(ModelContext& model, TextSink& sink, OutputDrain drain) {
    AlignRun run;
    if (model.unreadable) {
        run.failure = model.failure;
        return run;
    }
    if ((run.damage = model.fault)) {
        sink_outside(sink, damage_line(model.name, *model.fault));
        run.outcome = ModelOutcome::damaged;
        return run;
    }
    if (model.container == Container::lz41) return align_compressed(model, sink, drain);
    return align_plain(model, sink, drain, model.buffers.submodel_workers);
}

}  // namespace

AlignRun align_model(ModelContext& model, TextSink& sink, OutputDrain drain) {
    AlignRun run = align_container(model, sink, drain);
    run.container = model.container;
    run.size_in = model.stored_size;
    return run;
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
    run.outcome = ModelOutcome::unwritable;
    run.size_out = 0;
    run.version_out.reset();
    run.failure = failed;
    return run;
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

InspectRun inspect_container(ModelContext& model, TextSink& sink) {
    judge_container(model);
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
    if (report.header_read) run.version = report.version;
    if (report.unreadable) {
        InspectRun unread = unreadable_run(failure_of(model.plain));
        unread.version = run.version;
        return unread;
    }
    run.damage = report.damage;
    if (run.damage) return run;
    run.raised = judge_version_raise(model.plain, report.version).raise;
    if (passes(run)) return run;
    judge_alignment(model, sink, run);
    return run;
}

}  // namespace

InspectRun inspect_model(ModelContext& model, TextSink& sink) {
    InspectRun run = inspect_container(model, sink);
    run.container = model.container;
    run.stored_size = model.stored_size;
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
        case CheckVerdict::would_align: sink_pieces(lines, "would align ", OutsideText{name}, "\n"); break;
        case CheckVerdict::cannot_align: sink_outside(lines, named_line("cannot align ", name, run.leftover)); break;
        case CheckVerdict::damaged: sink_outside(lines, damage_line(name, *run.damage)); break;
        case CheckVerdict::unreadable:
            sink_pieces(lines, "CANT OPEN FILE: ", OutsideText{name}, "\n");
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
