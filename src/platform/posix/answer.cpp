/*
 * Reads one line from standard input a byte at a time, so that nothing after the newline is taken.
 */
#include "platform/answer.hpp"

#include <unistd.h>

#include <cerrno>

namespace bf {

bool stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }

std::optional<std::string> read_input_line() {
    std::string line;
    for (;;) {
        char byte;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        // Input that ends without a newline still gives its last line.
        if (got < 0 || (got == 0 && line.empty())) return std::nullopt;
        if (got == 0 || byte == '\n') return line;
        line += byte;
    }
}

}  // namespace bf
