#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/run_command.hpp"
#include "platform/interrupts.hpp"
#include "platform/text_sink.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    bf::catch_interruptions();
    bf::TextSink sink = bf::stdout_sink();
    return bf::run_command(words, sink, stderr);
}
