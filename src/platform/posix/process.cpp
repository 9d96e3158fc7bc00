/*
 * Copies the command words from argv, skipping the program's name unless argc is 0.
 */
#include "platform/process.hpp"

namespace bf {

std::vector<std::string> command_words(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepare_process() {}

unsigned long console_process_count() { return 0; }

}  // namespace bf
