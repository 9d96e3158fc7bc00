// Aligning a model file into another file, shared by the file and folder drivers.
#pragma once

#include <string_view>

#include "platform/buffer.hpp"
#include "platform/files.hpp"
#include "pof/input_source.hpp"
#include "pof/byte_writer.hpp"

namespace bf {

struct TextSink;

// The memory the alignment drivers reuse from one model to the next: it grows to the largest model's needs.
struct AlignBuffers {
    GrowingBuffer input;  // a piece of the input model
    ByteWriter output;    // the output between two writes
};

// A file window as a pass's input source; the window must outlive the source.
InputSource window_source(FileWindow& window);

enum class ModelOutcome {
    aligned,
    refused,     // damaged, or the output could not be written; the line saying so is printed
    unreadable,  // the model could not be opened or read; nothing is written, the caller says so
};

// Reads the model `in` a piece at a time, runs the alignment pass over it and streams its output into a temporary
// file beside `out`, which replaces `out` only once the whole model is written: a damaged model or a failed write
// leaves `out` as it was and no temporary file behind. A damaged model prints its damage line under `name`; an
// output that cannot be written prints "CANT WRITE FILE: <out>\n" after the pass's lines.
ModelOutcome align_model_file(std::string_view in, std::string_view name, std::string_view out, TextSink& sink,
                              AlignBuffers& buffers);

}  // namespace bf
