// The temporary files noted for an interrupted run, between their slots (interrupts.cpp, the same on every system)
// and each system's handler of the ending (posix/interrupts.cpp, windows/interrupts.cpp).
#pragma once

namespace bf {

// Removes every noted temporary file once the creations under way have ended, and lets none begin after; only
// what a signal handler may do. The handler calls it.
void remove_noted_temporaries();

// Deletes the file named by UTF-8 `path` without allocating, as a signal handler may.
void remove_file_now(const char* path);

// Keeps the handler off the calling thread while it creates a noted file, and lets it in again.
void hold_off_endings();
void let_endings_in();

}  // namespace bf
