#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/run_command.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/text_sink.hpp"

#if defined(_WIN32)
#include <string>

#include "cli/launch.hpp"
#include "platform/console.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_console.hpp"

// The command line arrives as UTF-16 and is turned into UTF-8, the text of the tool inside.
int wmain(int argc, wchar_t** argv) {
    bf::tune_allocator();
    bf::windows::prepare_process();
    bf::catch_interruptions();
    std::vector<std::string> utf8;
    for (int i = 1; i < argc; ++i) utf8.push_back(bf::windows::narrow(argv[i]));
    std::vector<std::string_view> words(utf8.begin(), utf8.end());
    bf::TextSink sink = bf::stdout_sink();
    int status = bf::run_command(words, sink, stderr);
    if (bf::waits_for_key_at_end(words.size(), bf::windows::console_process_count())) bf::wait_for_key();
    return status;
}
#else
int main(int argc, char** argv) {
    bf::tune_allocator();
    std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    bf::catch_interruptions();
    bf::TextSink sink = bf::stdout_sink();
    return bf::run_command(words, sink, stderr);
}
#endif
