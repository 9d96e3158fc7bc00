// The alignment pass: turns one model into its aligned form, chunk by chunk through the chunk registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "alignment/align_state.hpp"
#include "pof/byte_writer.hpp"
#include "pof/damage.hpp"
#include "pof/input_source.hpp"
#include "run/text_sink.hpp"

namespace bf {

struct StreamedResult {
    std::uint64_t size = 0;               // the bytes handed on
    std::optional<Damage> damage;         // set when the model was refused; what was handed on is then to be discarded
    bool unreadable = false;              // the source failed part-way; what was handed on is to be discarded
    std::optional<std::int32_t> version;  // the model's version, once its file header is read
    bool raised = false;                  // the version is raised in the output
    // The output keeps items the inspection would find unaligned, or damage it would find: each had its warning,
    // and `leftover` is the first STAYS UNALIGNED warning without its full stop (empty when none was printed).
    bool left_unaligned = false;
    std::string leftover;
};

// Reads the model from `in` a piece at a time, prints the pass's progress lines and alignment notices to `sink`
// and hands the output to `drain` in order, about a megabyte at a time, so that neither the input nor the output
// is ever held whole: the pass holds only the chunks whose records it parses. `out` holds the output between
// hand-ons and keeps its memory for the next model. A model that breaks its framing is refused with its damage;
// a source that fails stops the pass where it is: no closing line is printed and `unreadable` is set.
// With `workers` above 1, runs of submodel chunks are read in groups that that many threads align while the next
// are read; the output and the lines are those of one thread, byte for byte. `bsp`, when given, is the walk's
// memory kept for the next model, as `out` is.
StreamedResult align_pof(InputSource in, TextSink& sink, OutputDrain drain, ByteWriter& out, unsigned workers = 1,
                         BspScratch* bsp = nullptr);

}  // namespace bf
