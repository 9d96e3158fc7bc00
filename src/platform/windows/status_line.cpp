#include <windows.h>

#include <string>

#include "platform/status_line.hpp"
#include "platform/windows/wide_text.hpp"

namespace bf {

namespace {

HANDLE error_console() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) ? h : nullptr;
}

// Blanks the cursor's row from its first column and puts the cursor there.
bool blank_row(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return false;
    COORD start{0, info.dwCursorPosition.Y};
    DWORD written = 0;
    FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
    FillConsoleOutputAttribute(console, info.wAttributes, static_cast<DWORD>(info.dwSize.X), start, &written);
    return SetConsoleCursorPosition(console, start) != 0;
}

}  // namespace

// Every console of a process is the one console: standard output writes to it too when it is a console.
bool status_line_wanted() {
    if (!error_console()) return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    return !(out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode));
}

void draw_status_line(std::string_view text) {
    HANDLE console = error_console();
    if (!console || !blank_row(console)) return;
    std::wstring wide = windows::widen(text);
    DWORD done = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
}

void erase_status_line() {
    if (HANDLE console = error_console()) blank_row(console);
}

}  // namespace bf
