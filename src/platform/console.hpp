// The console: whether standard output is a terminal, the screen clear, and the wait for one key press.
#pragma once

#include <cstdio>

namespace bf {

bool stdout_is_terminal();

// Clears the terminal `stream` writes to, all written to it before gone out: with the ANSI sequence, or on
// Windows through the console API. No shell command is ever run.
void clear_screen(std::FILE* stream);

// Waits for one key press. From a terminal the key is read without echo and the terminal settings are restored
// afterwards, also when the wait is interrupted by Ctrl-C (see interrupts.hpp). From anything else one byte is
// read; at the end of the input it returns at once.
void wait_for_key();

}  // namespace bf
