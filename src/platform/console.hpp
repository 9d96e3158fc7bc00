// The console: whether standard output is a terminal, the screen clear, and the wait for one key press.
#pragma once

namespace bf {

struct TextSink;

bool stdout_is_terminal();

// Clears the screen with the ANSI sequence when the sink writes to a terminal; writes nothing otherwise, so that
// redirected output holds only the report. No shell command is ever run.
void clear_console(TextSink& sink);

// Waits for one key press. From a terminal the key is read without echo and the terminal settings are restored
// afterwards, also when the wait is interrupted by Ctrl-C (see interrupts.hpp). From anything else one byte is
// read; at the end of the input it returns at once.
void wait_for_key();

#if !defined(_WIN32)
// Puts back the settings the wait for a key saved; async-signal-safe.
void restore_saved_terminal();
#endif

}  // namespace bf
