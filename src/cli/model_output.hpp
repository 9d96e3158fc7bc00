// Aligning a model file into another file, shared by the file and folder drivers.
#pragma once

#include <string>
#include <string_view>

#include "platform/buffer.hpp"
#include "pof/byte_writer.hpp"

namespace bf {

struct TextSink;

// The memory the alignment drivers reuse from one model to the next: it grows to the largest model's needs.
struct AlignBuffers {
    GrowingBuffer input;  // a piece of the input model
    ByteWriter output;    // the output between two writes
};

enum class ModelOutcome {
    aligned,
    refused,     // damaged, or the output could not be written; the line saying so is printed
    unreadable,  // the model could not be opened or read; nothing is written, the caller says so
};

// Reads the model `in` a piece at a time, runs the alignment pass over it and streams its output into a temporary
// file beside `out`, which replaces `out` only once the whole model is written: a damaged model or a failed write
// leaves `out` as it was and no temporary file behind. An output that is a device or a pipe is written straight
// into. A damaged model prints its damage line under `name`; an output that cannot be written prints
// "CANT WRITE FILE: <out>\n" after the pass's lines, and the system's reason beside it. For an unreadable model
// `reason` says why, when the system said.
ModelOutcome align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                              AlignBuffers& buffers, std::string& reason);

}  // namespace bf
