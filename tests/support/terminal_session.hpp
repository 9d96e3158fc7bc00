// Runs the built executable on a pseudo-terminal, for tests of key presses and the console clear.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace bft {

// The tool's standard input, output and error are the terminal; the test holds both ends. Output arrives with
// the terminal's line endings ("\r\n").
struct TerminalSession {
    // With `stdout_fd`, the tool's standard output goes there instead (a pipe, say) and only its standard input and
    // error are the terminal.
    explicit TerminalSession(const std::vector<std::string>& args, int stdout_fd = -1);
    ~TerminalSession();  // kills the tool when it is still running
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Reads until the output holds `text` at least `times` times; false when the time runs out first.
    bool read_until(std::string_view text, std::size_t times, std::chrono::milliseconds timeout);
    // Reads whatever arrives for `span`.
    void read_for(std::chrono::milliseconds span);
    // Waits until the terminal reads key by key without echo (the tool waits for a key); false on time out.
    bool wait_for_key_mode(std::chrono::milliseconds timeout);
    // Types `keys` into the terminal.
    void type(std::string_view keys);
    // The terminal's current settings.
    termios settings() const;
    // Waits for the tool to end and reads the rest of its output. The exit status, or 128 + the signal that
    // ended it, or -1 on time out.
    int finish(std::chrono::milliseconds timeout);

    std::string output;  // everything the tool wrote so far
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
};

}  // namespace bft
