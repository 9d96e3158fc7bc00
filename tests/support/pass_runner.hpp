// Runs the two passes on a built image and captures what they print.
#pragma once

#include <optional>
#include <string>

#include "pof/damage.hpp"
#include "support/pof_builder.hpp"

namespace bft {

// Where the passes' text goes: to a file, byte for byte, or to a terminal, which sees outside text escaped.
enum class Screen { file, terminal };

struct Aligned {
    Bytes bytes;                       // the output image (empty when refused)
    std::string text;                  // everything the pass printed
    std::optional<bf::Damage> damage;  // set when the model was refused
};
Aligned align(const Bytes& image, Screen screen = Screen::file);

struct Viewed {
    std::string text;
    std::int32_t unaligned = 0;
    bool damaged = false;
};
Viewed view(const Bytes& image, std::string_view file_name = "model.pof", Screen screen = Screen::file);

// The alignment pass's opening and closing lines around `notices`, for an input of `in` and an output of `out`
// bytes.
std::string pass_lines(std::int32_t version, std::size_t in, std::size_t out, const std::string& notices = "");

}  // namespace bft
