// The Windows console: whether a stream is one, text written to it, the screen clear, the key press.
#pragma once

#include <cstdio>
#include <string_view>

namespace bf::windows {

// A console, as GetConsoleMode tells; _isatty also says yes for NUL and serial devices.
bool is_console(std::FILE* stream);

// Writes UTF-8 text to a console as UTF-16, so that every character shows whatever the console's code page.
// False when `stream` is no console or the write fails.
bool write_console(std::FILE* stream, std::string_view utf8);

// Writes bytes to a stream that is no console through its descriptor, in calls of up to a megabyte. The C library
// gives a character device that is no console (NUL) no buffer and writes what passes its buffer's size one byte
// per call. False when the write fails, with errno set.
bool write_straight(std::FILE* stream, std::string_view bytes);

// Blanks the screen buffer of the console on standard output and puts the cursor home.
void clear_screen();

// From a console on standard input one key, without echo; from anything else one byte, or nothing at its end.
void wait_for_key();

// How many processes share this process's console: 1 when it was started on a console of its own (a double
// click), 0 when it has none.
unsigned long console_process_count();

// Binary standard streams, so that redirected output holds the same bytes as on other systems. Called first thing.
void prepare_process();

}  // namespace bf::windows
