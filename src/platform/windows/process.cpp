/*
 * Supplies the command line as UTF-8 and passes process setup to the console code.
 */
#include "platform/process.hpp"

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_console.hpp"

namespace bf {

std::vector<std::string> command_words(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> words;
    // Word 0 is the program's name and is skipped. If the split failed, `wide` is null and no
    // words come back.
    for (int i = 1; wide && i < count; ++i) words.push_back(windows::narrow(wide[i]));
    LocalFree(wide);
    return words;
}

void prepare_process() { windows::prepare_process(); }

unsigned long console_process_count() { return windows::console_process_count(); }

}  // namespace bf
