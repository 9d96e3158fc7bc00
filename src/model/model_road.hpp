// The road of one model, the same for every driver: its bytes come from a source (a file read a window at a time, or
// an archive member), the pass runs over them, its lines go to the sink and its output to a drain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lz4/lz41_source.hpp"
#include "model/align_pof.hpp"
#include "platform/buffer.hpp"
#include "platform/files.hpp"
#include "pof/byte_writer.hpp"
#include "pof/damage.hpp"
#include "pof/input_source.hpp"
#include "run/pool.hpp"

namespace bf {

struct TextSink;

// The memory one worker reuses from one model to the next: it grows to the largest model's needs. Workers lease
// sets from a pool rather than keep them per thread: memory a thread keeps must outlive the thread's own cleanup,
// which on Windows frees per-thread storage before it runs the destructors of what that storage holds.
struct ModelBuffers {
    GrowingBuffer input;   // a window of the input model
    GrowingBuffer member;  // an archive member read on its own
    GrowingBuffer piece;   // a batch of archive members read in one piece
    ByteWriter output;     // the output between two hand-ons
    BspScratch bsp;        // the lists of the BSP walk
    Lz41Reader lz41;       // the blocks of a compressed model
    // Threads for one model: its compressed blocks, and its submodel chunks; a batch's workers already fill the cores.
    unsigned workers = 1;
    unsigned submodel_workers = 1;
};

// The workers that align the submodel chunks of one model alone: `asked` (-threads N), or by default half the
// processors the process may run on, at least one and at most `submodel_workers_most`. The pass's own thread, which
// reads the groups and takes them in order, and the thread that writes the output keep about one processor each
// busy: a worker more than the cores left over only takes turns with them (on 4 cores 2 workers took a fifth less
// time than 4, on 2 cores one worker a fifth less than 2, which also spares the copy of each group). Past
// `submodel_workers_most` the system's writing of the output is what the model waits for, and further workers only
// take cores and memory. A compressed model's threads are shared out apart (`compressed_workers`): encoding its blocks
// costs several times their alignment.
inline constexpr unsigned submodel_workers_most = 6;
unsigned submodel_workers(unsigned asked);

// What the sets of model buffers of a batch may keep in all, and what one set keeps for models of up to `largest`
// bytes: a megabyte of window and output, and the largest chunk held whole with its output and the BSP walk's
// lists, which together come to about twice the model at most (measured on real models).
inline constexpr std::uint64_t batch_buffers_budget = std::uint64_t{56} << 20;
inline std::uint64_t buffers_for(std::uint64_t largest) { return 2 * largest + (std::uint64_t{1} << 20); }

// How a model's bytes are stored: as they are, or in an LZ41 container of compressed blocks.
enum class Container { plain, lz41 };

// The container the bytes of `in` are stored in, told by their first bytes. A source that cannot give them is
// taken as plain, and the pass finds it unreadable.
Container container_of(InputSource in);

// One pass over one model: its bytes opened as the container they are stored in (an LZ41 one by its trailer and
// table; its blocks are decoded by the pass and the rest checked before its lines are printed, so a damaged
// container prints its damage line alone), the buffers the pass works in and the names it goes by. The plain source
// points into the buffers' LZ41 reader: the context stays where it is, and the buffers serve no other model while it is
// used.
struct ModelContext {
    ModelContext(InputSource in, std::string_view name, std::string_view where, ModelBuffers& buffers);
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    ModelBuffers& buffers;
    std::string_view name;   // the model in the lines printed
    std::string_view where;  // the file that holds its bytes, in the system's reasons on standard error
    Container container = Container::plain;
    std::uint64_t stored_size = 0;  // the bytes as stored
    InputSource plain{};            // the model's plain bytes: the source itself, or the container's blocks decoded
    std::optional<Damage> fault;    // the container does not hold together: at its opening, or once its blocks are
                                    // checked
    bool unreadable = false;        // the source failed before the container could be judged
    SystemFailure failure{};        // why, as far as the source tells
};

// A window of a file or of an archive member as a source, which says why a read failed.
InputSource window_source(FileWindow& window);
SystemFailure window_failure(FileWindow& window);

enum class ModelOutcome {
    aligned,         // written, and the output passes the check
    left_unaligned,  // written, but the output keeps what the check refuses; its warnings are printed
    damaged,         // refused by the pass; its damage line is printed
    unwritable,      // the output could not be written; "CANT WRITE FILE" and the reason are printed
    unreadable,      // the model could not be read; the caller says so
};

// "CANT WRITE FILE: <path>\n", and the reason on standard error beside it: an output that could not be written.
void print_cant_write(TextSink& sink, std::string_view path, const SystemError& failure);

// Whether the model's output was written: aligned, or left unaligned where it could not be.
inline bool wrote(ModelOutcome outcome) {
    return outcome == ModelOutcome::aligned || outcome == ModelOutcome::left_unaligned;
}

struct AlignRun {
    ModelOutcome outcome = ModelOutcome::unreadable;
    std::uint64_t size_out = 0;  // bytes handed to the drain
    std::uint64_t size_in = 0;   // the model file's bytes as stored, when it could be opened
    SystemFailure failure{};     // why an unreadable model could not be read (as far as its source tells), or an
                                 // unwritable one written
    // What the model is and what became of it, for a machine to read: how it is stored, its version as read and as
    // written (none where its header could not be read or nothing was written), its damage, and the first STAYS
    // UNALIGNED warning of one left unaligned.
    Container container = Container::plain;
    std::optional<std::int32_t> version_in, version_out;
    std::optional<Damage> damage;
    std::string leftover;
};

// Aligns the model into `drain`, printing the pass's lines ("LZ41 COMPRESSED: ..." first for a compressed one) and,
// for a damaged model, its damage line. A compressed model is encoded again, in blocks of the size it came in.
// What was handed to the drain is to be discarded unless the model was aligned.
AlignRun align_model(ModelContext& model, TextSink& sink, OutputDrain drain);

// Aligns the model file `in` into the file `out` through a temporary file beside it, renamed into place once the
// whole model is written; a damaged model or a failed write leaves `out` as it was. A model that cannot be opened
// or read is unreadable, with the system's failure.
AlignRun align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                          ModelBuffers& buffers);
// The same with buffers from a batch's pool, held for the pass alone: the files are opened and created without
// them, so the batch's workers go on with those while fewer sets of buffers are in use. A written model's output
// is left whole in `pending`, not yet in place: the caller commits it, or abandons it and reports the model
// unwritable.
AlignRun align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                          Pool<ModelBuffers>& pool, AtomicWrite& pending);

// What the inspection and the alignment make of a model: one verdict for the report, the check and the summaries.
struct InspectRun {
    std::int32_t unaligned = 0;              // 0: the verdict is ALIGNED
    std::optional<Damage> damage;            // the first damage printed, if any
    bool unreadable = false;                 // the source failed: nothing was inspected
    SystemFailure failure{};                 // why, as far as the source tells
    bool raised = false;                     // the alignment would raise the version
    bool left_unaligned = false;             // the alignment would leave items the check refuses
    std::string leftover;                    // its first STAYS UNALIGNED warning, without the full stop
    Container container = Container::plain;  // how the model is stored
    std::uint64_t stored_size = 0;           // its bytes as stored
    std::optional<std::int32_t> version;     // its version, once its file header was read
};

// Whether the model passes the check: aligned, undamaged, and its version kept.
inline bool passes(const InspectRun& run) {
    return !run.unreadable && !run.damage && run.unaligned == 0 && !run.raised;
}

// What the check makes of a model: it passes; the alignment would mend it; the alignment would leave what the check
// refuses; it is damaged; it cannot be read.
enum class CheckVerdict { passes, would_align, cannot_align, damaged, unreadable };

inline CheckVerdict check_verdict(const InspectRun& run) {
    if (run.unreadable) return CheckVerdict::unreadable;
    if (run.damage) return CheckVerdict::damaged;
    if (passes(run)) return CheckVerdict::passes;
    return run.left_unaligned ? CheckVerdict::cannot_align : CheckVerdict::would_align;
}

// Prints the inspection report of the model ("LZ41 COMPRESSED: ..." first for a compressed one) with its damage
// lines; the caller prints the verdict. A model that does not pass is aligned into nothing as well, its lines
// dropped: a damage line the alignment would refuse it with is printed as the report's last line.
InspectRun inspect_model(ModelContext& model, TextSink& sink);
// The same for the model file `path`; one that cannot be opened is unreadable, with the system's reason.
InspectRun inspect_model_file(std::string_view path, std::string_view name, TextSink& sink, ModelBuffers& buffers);

// The one line of a model that does not pass: "would align <name>", "cannot align <name>: <warning>", its damage
// line, or "CANT OPEN FILE: <name>" with the system's reason for `where` on standard error.
void print_check_line(TextSink& lines, std::string_view name, std::string_view where, const InspectRun& run);

// Judges the model, a compressed one by its plain bytes, printing nothing but its check line.
InspectRun check_model(ModelContext& model, TextSink& lines);
// The same for the model file `path`.
InspectRun check_model_file(std::string_view path, std::string_view name, TextSink& lines, ModelBuffers& buffers);

}  // namespace bf
