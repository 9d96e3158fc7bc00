// Standard input as a user answers on it: whether it is a terminal or a console, and one line typed there.
#pragma once

#include <optional>
#include <string>

namespace bf {

// A terminal, or on Windows a console (GetConsoleMode tells; NUL is none).
bool stdin_is_terminal();

// One line of standard input, without its "\n"; none at the end of the input before any byte, or when it cannot
// be read. A last line with no "\n" is a line. Bytes are read one at a time, so nothing behind the line is taken
// from the input. From a console on Windows the line is read as UTF-16 and given as UTF-8.
std::optional<std::string> read_input_line();

}  // namespace bf
