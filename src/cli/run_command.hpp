// Runs one command line from start to end and returns the exit status.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace bf {

struct TextSink;

// `words` are the command words after the program name. Reports go to `sink`; the usage text of a command
// line that matches no form goes to `usage_stream`.
int run_command(std::span<const std::string_view> words, TextSink& sink, std::FILE* usage_stream);

}  // namespace bf
