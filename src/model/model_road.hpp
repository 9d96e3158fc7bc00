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
#include "platform/system_error.hpp"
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
    unsigned workers = 1;  // threads for one model's submodels: a batch's workers already fill the cores
};

// What the sets of model buffers of a batch may keep in all, and what one set keeps for models of up to `largest`
// bytes: a megabyte of window and output, and the largest chunk held whole with its output and the BSP walk's
// lists, which together come to about twice the model at most (measured on real models).
inline constexpr std::uint64_t batch_buffers_budget = std::uint64_t{56} << 20;
inline std::uint64_t buffers_for(std::uint64_t largest) { return 2 * largest + (std::uint64_t{1} << 20); }

// A model's plain bytes: the source itself, or, for a model stored in an LZ41 container, its decoded blocks.
struct ModelSource {
    InputSource plain{};
    bool compressed = false;
    std::uint64_t stored_size = 0;  // the container's bytes
    std::optional<Damage> fault;    // the container does not hold together
    bool unreadable = false;
};

// Looks at the first bytes of `in`; a container is opened and every block checked before anything is printed,
// so a damaged one prints its damage line alone. The plain source lives in `buffers` until the next model.
ModelSource open_model_source(InputSource in, ModelBuffers& buffers);

// A model file open as a source, which points at its window: it stays where it is.
struct ModelFile {
    ModelFile() = default;
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;

    FileWindow window;
    InputSource source{};
};

// A window of a file or of an archive member as a source.
InputSource window_source(FileWindow& window);

// Opens `path` (a regular file only) as a source; the failure when it cannot.
SystemFailure open_model_file(std::string_view path, ModelBuffers& buffers, ModelFile& file);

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
    SystemError open_failure{};  // why the model file could not be opened, if it could not
};

// Aligns the model of `in` into `drain`, printing the pass's lines and, for a damaged model, its damage line under
// `name`. What was handed to the drain is to be discarded unless the model was aligned.
AlignRun align_model(InputSource in, std::string_view name, TextSink& sink, OutputDrain drain, ModelBuffers& buffers);

// Aligns the model file `in` into the file `out` through a temporary file beside it, renamed into place once the
// whole model is written; a damaged model or a failed write leaves `out` as it was.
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
    std::int32_t unaligned = 0;    // 0: the verdict is ALIGNED
    std::optional<Damage> damage;  // the first damage printed, if any
    bool unreadable = false;       // the source failed: nothing was inspected
    bool raised = false;           // the alignment would raise the version
    bool left_unaligned = false;   // the alignment would leave items the check refuses
    std::string leftover;          // its first STAYS UNALIGNED warning, without the full stop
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

// Prints the inspection report of the model of `in` ("LZ41 COMPRESSED: ..." first for a compressed one), damage
// lines under `name`; the caller prints the verdict. A model that does not pass is aligned into nothing as well,
// its lines dropped: a damage line the alignment would refuse it with is printed as the report's last line.
InspectRun inspect_model(InputSource in, std::string_view name, TextSink& sink, ModelBuffers& buffers);
// The same over a model's plain bytes, opened already.
InspectRun inspect_source(const ModelSource& model, std::string_view name, TextSink& sink, ModelBuffers& buffers);

}  // namespace bf
