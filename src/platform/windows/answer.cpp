#include "platform/answer.hpp"

#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_console.hpp"

namespace bf {

namespace {

// The console gives a line once Enter is pressed, with "\r\n" behind it; a line longer than the buffer comes in
// several reads.
std::optional<std::string> read_console_line(HANDLE console) {
    std::wstring line;
    for (;;) {
        wchar_t piece[256];
        DWORD got = 0;
        if (!ReadConsoleW(console, piece, 256, &got, nullptr)) return std::nullopt;
        if (got == 0 && line.empty()) return std::nullopt;
        line.append(piece, got);
        if (got == 0 || line.back() == L'\n') break;
    }
    if (!line.empty() && line.back() == L'\n') line.pop_back();
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    return windows::narrow(line);
}

}  // namespace

bool stdin_is_terminal() { return windows::is_console(stdin); }

std::optional<std::string> read_input_line() {
    if (stdin_is_terminal()) return read_console_line(GetStdHandle(STD_INPUT_HANDLE));
    std::string line;
    for (;;) {
        char byte;
        const int got = _read(_fileno(stdin), &byte, 1);
        if (got < 0 || (got == 0 && line.empty())) return std::nullopt;
        if (got == 0 || byte == '\n') return line;
        line += byte;
    }
}

}  // namespace bf
