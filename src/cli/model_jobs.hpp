// One model's trip, the same for every driver: its bytes come from a source (a file read a window at a time, or
// an archive member), the pass runs over them, its lines go to the sink and its output to a drain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "alignment/align_pof.hpp"
#include "platform/buffer.hpp"
#include "platform/files.hpp"
#include "pof/byte_writer.hpp"
#include "pof/damage.hpp"
#include "pof/input_source.hpp"

namespace bf {

struct TextSink;

// The memory one worker reuses from one model to the next: it grows to the largest model's needs.
struct ModelBuffers {
    GrowingBuffer input;  // a window of the input model
    ByteWriter output;    // the output between two hand-ons
};

// A model file open as a source. Stays where it is while the source is used.
struct ModelFile {
    FileWindow window;
    InputSource source{};
};

// A window of a file or of an archive member as a source.
InputSource window_source(FileWindow& window);

// Opens `path` (a regular file only) as a source; false with the system's reason when it cannot.
bool open_model_file(std::string_view path, ModelBuffers& buffers, ModelFile& file, std::string& reason);

enum class ModelOutcome {
    aligned,
    damaged,     // refused by the pass; its damage line is printed
    unwritable,  // the output could not be written; "CANT WRITE FILE" and the reason are printed
    unreadable,  // the model could not be read; the caller says so
};

struct AlignRun {
    ModelOutcome outcome = ModelOutcome::unreadable;
    std::uint64_t size_out = 0;  // bytes handed to the drain
};

// Aligns the model of `in` into `drain`, printing the pass's lines and, for a damaged model, its damage line under
// `name`. What was handed to the drain is to be discarded unless the model was aligned.
AlignRun align_model(InputSource in, std::string_view name, TextSink& sink, OutputDrain drain, ModelBuffers& buffers);

// Aligns the model file `in` into the file `out` through a temporary file beside it, renamed into place once the
// whole model is written; a damaged model or a failed write leaves `out` as it was. `reason` is the system's
// reason when the model cannot be read.
AlignRun align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                          ModelBuffers& buffers, std::string& reason);

struct InspectRun {
    std::int32_t unaligned = 0;    // 0: the verdict is ALIGNED
    std::optional<Damage> damage;  // the first damage the report found
    bool unreadable = false;       // the source failed: nothing was inspected
};

// Prints the inspection report of the model of `in`, damage lines under `name`; the caller prints the verdict.
InspectRun inspect_model(InputSource in, std::string_view name, TextSink& sink, ModelBuffers& buffers);

}  // namespace bf
