// Aligning a model into a file, shared by the file and folder drivers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bf {

struct TextSink;

// Runs the alignment pass over `image` and streams its output into a temporary file beside `out`, which
// replaces `out` only once the whole model is written: a damaged model or a failed write leaves `out` as it was
// and no temporary file behind. A damaged model prints its damage line under `name`; an output that cannot be
// written prints "CANT WRITE FILE: <out>\n" after the pass's lines. Returns false on either failure.
bool align_model_to_file(std::span<const std::uint8_t> image, std::string_view name, std::string_view out,
                         TextSink& sink);

}  // namespace bf
