// The alignment pass: turns one model into its aligned form.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text_sink.hpp"
#include "pof/byte_writer.hpp"
#include "pof/damage.hpp"
#include "pof/input_source.hpp"

namespace bf {

struct StreamedResult {
    std::uint64_t size = 0;        // the bytes handed on
    std::optional<Damage> damage;  // set when the model was refused; what was handed on is then to be discarded
    bool unreadable = false;       // the source failed part-way; what was handed on is to be discarded
};

// Reads the model from `in` a piece at a time, prints the pass's progress lines and alignment notices to `sink`
// and hands the output to `drain` in order, about a megabyte at a time, so that neither the input nor the output
// is ever held whole: the pass holds only the chunks whose records it parses. `out` holds the output between
// hand-ons and keeps its memory for the next model. A model that breaks its framing is refused with its damage;
// a source that fails stops the pass where it is: no closing line is printed and `unreadable` is set.
// With `workers` above 1, runs of submodel chunks are read ahead (up to 8 MiB) and aligned by that many threads;
// the output and the lines are those of one thread, byte for byte.
StreamedResult align_pof(InputSource in, TextSink& sink, OutputDrain drain, ByteWriter& out, unsigned workers = 1);

}  // namespace bf
