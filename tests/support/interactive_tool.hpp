// Runs the built executable with pipes on standard input and output, to watch it wait for key presses.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bft {

struct ToolSession {
    int pid = -1;
    int stdin_fd = -1;
    int stdout_fd = -1;
    std::string out;  // everything read from standard output so far
};

ToolSession start_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// Reads standard output until what was read ends with `text`; false after `timeout_ms` or at its end.
bool read_until(ToolSession& s, std::string_view text, int timeout_ms = 10000);

// True when nothing arrives on standard output for `ms` milliseconds (the tool is waiting).
bool stays_quiet(ToolSession& s, int ms);

void send_keys(ToolSession& s, std::string_view keys);

// Closes standard input, reads the rest of the output and returns the exit status (-1 when it did not exit).
int finish(ToolSession& s);

}  // namespace bft
