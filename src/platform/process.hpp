// The process as the system starts it: its command words, its standard streams, the console it runs in.
#pragma once

#include <string>
#include <vector>

namespace bf {

// The words after the program's name, as UTF-8: on Windows read from the UTF-16 command line, never through the
// code page.
std::vector<std::string> command_words(int argc, char** argv);

// Sets the standard streams as the tool writes them: on Windows in binary mode, so that no \r is added.
void prepare_process();

// How many processes share the console: 1 for a program started by a double click or a drop on Windows, 0 where
// there is no console or the system does not keep count.
unsigned long console_process_count();

}  // namespace bf
