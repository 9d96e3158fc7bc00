// What the command line guarantees for the files it is given, whatever they hold. The fuzz target and the
// regression tests check this; the check returns an empty string when the property holds, otherwise what broke.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builders/pof_builder.hpp"

namespace bft {

// A command-line run in a fuzz input: a mode byte, then the bytes of one to three model files, separated by
// command_input_separator (a missing mode byte is mode 0, separators past the third file are kept in it).
//
// The mode's bits 0 and 1 choose the command:
//   0  -align -fol_in in -fol_out out   (bit 2: -fol_out in, the folder into itself)
//   1  -view -fol_in in
//   2  -align -fil_in in/a.pof -fil_out out/a.pof   (bit 2: -fil_out in/b.pof; bit 3: -fil_out in/./a.pof)
//   3  -view -pof in/a.pof
// Bit 3 gives the folder commands their folder names with a trailing separator. The files are in/a.pof,
// in/b.pof and in/c.pof.bak, or in/c.txt (no model) with bit 4; bit 5 adds a subfolder in/d.pof.
struct CommandInput {
    std::uint8_t mode = 0;
    std::vector<Bytes> files;  // one to three
};

inline constexpr std::string_view command_input_separator = "|BF|";

CommandInput decode_command_input(std::span<const std::uint8_t> input);
Bytes encode_command_input(const CommandInput& command);

// Lays out the files of `input` in `folder` (emptied first), runs the command through bf::run_command with a
// collecting sink and judges the outcome against the passes run on the same files: the exact text and status;
// afterwards every file is as it was except the outputs, each of which holds the aligned form of its model
// (an output of a refused model keeps what it held, or does not appear) and inspects without damage unless its
// model did, and no temporary file is left anywhere. Empties `folder` again at the end.
std::string check_command_line(std::span<const std::uint8_t> input, const std::filesystem::path& folder);

}  // namespace bft
