// The alignment pass: turns one model image into its aligned form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/text_sink.hpp"
#include "pof/damage.hpp"

namespace bf {

struct AlignResult {
    std::vector<std::uint8_t> aligned_pof;  // the output image; empty when damaged
    std::optional<Damage> damage;           // set when the model was refused; nothing is to be written then
};

// Prints the pass's progress lines and alignment notices to `sink` and returns the aligned image. A model that
// breaks its framing is refused: the result then carries the damage and no image.
AlignResult align_pof(std::span<const std::uint8_t> pof_bytes, TextSink& sink);

}  // namespace bf
