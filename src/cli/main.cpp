/*
 * Runs one command line from start to finish: process setup, then the arguments as words, then the
 * command, whose status becomes the exit code.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/launch.hpp"
#include "cli/run_command.hpp"
#include "platform/console.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "run/text_sink.hpp"

int main(int argc, char** argv) {
    bf::tune_allocator();
    bf::prepare_process();
    bf::catch_interruptions();
    std::vector<std::string> utf8 = bf::command_words(argc, argv);
    // These views point into `utf8`, which must stay alive and unchanged until the command
    // returns.
    std::vector<std::string_view> words(utf8.begin(), utf8.end());
    bf::TextSink sink = bf::stdout_sink();
    int status = bf::run_command(words, sink, stderr);
    if (bf::waits_for_key_at_end(words.size(), bf::console_process_count())) bf::wait_for_key();
    return status;
}
