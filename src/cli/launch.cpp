/*
 * Decides from the word and console process counts whether a finished run waits for a key.
 */
#include "cli/launch.hpp"

namespace bf {

bool waits_for_key_at_end(std::size_t word_count, unsigned long console_processes) {
    return word_count == 0 && console_processes == 1;
}

bool bare_form_waits_for_key(unsigned long console_processes) { return console_processes == 1; }

}  // namespace bf
