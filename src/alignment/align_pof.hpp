// The alignment pass: turns one model image into its aligned form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/text_sink.hpp"
#include "pof/byte_writer.hpp"
#include "pof/damage.hpp"
#include "pof/input_source.hpp"

namespace bf {

struct AlignResult {
    std::vector<std::uint8_t> aligned_pof;  // the output image; empty when damaged
    std::optional<Damage> damage;           // set when the model was refused; nothing is to be written then
};

// Prints the pass's progress lines and alignment notices to `sink` and returns the aligned image. A model that
// breaks its framing is refused: the result then carries the damage and no image.
AlignResult align_pof(std::span<const std::uint8_t> pof_bytes, TextSink& sink);

// The same pass into `out`, which is emptied first and keeps its memory for the next model; `out` is left empty
// when the model is refused.
std::optional<Damage> align_pof_into(std::span<const std::uint8_t> pof_bytes, TextSink& sink, ByteWriter& out);

// Where the streamed pass hands on its output: in order, in pieces of whole chunks.
struct OutputDrain {
    void (*write)(void* context, std::span<const std::uint8_t> bytes);
    void* context;
};

struct StreamedResult {
    std::size_t size = 0;          // the bytes handed on
    std::optional<Damage> damage;  // set when the model was refused; what was handed on is then to be discarded
    bool unreadable = false;       // the source failed part-way; what was handed on is to be discarded
};

// The same pass, but the output is handed to `drain` every megabyte or so, at the end of a chunk, instead of
// being held whole: a large model then needs little more memory than its own image, and the output is written
// from a buffer that stays in the cache. The bytes handed on are exactly those align_pof returns.
StreamedResult align_pof_streamed(std::span<const std::uint8_t> pof_bytes, TextSink& sink, OutputDrain drain);

// The streamed pass over a source that reads the model a piece at a time, so that neither the input nor the
// output is ever held whole. `out` holds the output between hand-ons and keeps its memory for the next model.
// A source that fails stops the pass where it is: no closing line is printed and `unreadable` is set.
StreamedResult align_source_streamed(InputSource in, TextSink& sink, OutputDrain drain, ByteWriter& out);

}  // namespace bf
