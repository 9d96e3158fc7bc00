// The terminal settings the wait for a key saved, between the console and the signal handler.
#pragma once

namespace bf {

// Puts back the settings the wait for a key saved; async-signal-safe.
void restore_saved_terminal();

// Marks the saved settings as to be restored if the run is interrupted, or no longer.
void note_terminal_saved(bool saved);

}  // namespace bf
