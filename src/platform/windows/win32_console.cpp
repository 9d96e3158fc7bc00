/*
 * Tests for a console, writes to streams, clears the screen and waits for a key, through the
 * system handle or descriptor beneath the C stream. Both writers bypass the stream's buffer, so
 * the caller flushes it first.
 */
#include "platform/windows/win32_console.hpp"

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/windows/wide_text.hpp"

namespace bf::windows {

namespace {

HANDLE handle_of(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

bool is_console_handle(HANDLE h) {
    // GetConsoleMode succeeds only on a console handle, so files and pipes fail here; the mode
    // itself is not used.
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool is_console(std::FILE* stream) { return stream != nullptr && is_console_handle(handle_of(stream)); }

bool write_console(std::FILE* stream, std::string_view utf8) {
    HANDLE h = handle_of(stream);
    if (!is_console_handle(h)) return false;
    std::wstring text = widen(utf8);
    std::wstring_view rest = text;
    while (!rest.empty()) {
        // Large writes are cut into pieces: some consoles refuse one of more than about 64 KiB.
        DWORD piece = static_cast<DWORD>(rest.size() < 16384 ? rest.size() : 16384), done = 0;
        if (!WriteConsoleW(h, rest.data(), piece, &done, nullptr) || done == 0) return false;
        // Advances by what was really written, which may be less than the piece. 20000 units taken
        // whole go as 16384 and then 3616.
        rest.remove_prefix(done);
    }
    return true;
}

bool write_straight(std::FILE* stream, std::string_view bytes) {
    const int descriptor = _fileno(stream);
    while (!bytes.empty()) {
        const auto piece = static_cast<unsigned>(bytes.size() < (1u << 20) ? bytes.size() : (1u << 20));
        const int done = _write(descriptor, bytes.data(), piece);
        // Zero counts as a failure too; otherwise the loop could go round forever without
        // progress.
        if (done <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

void clear_screen() {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(h, &info)) return;
    // The size is that of the whole buffer, scrolled-off rows included: 120 columns by 3000 rows
    // make 360000 cells.
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y), done = 0;
    COORD home{0, 0};
    FillConsoleOutputCharacterW(h, L' ', cells, home, &done);
    // Resets the colours of old text to the current ones, which writing blanks alone would leave
    // behind.
    FillConsoleOutputAttribute(h, info.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(h, home);
}

void wait_for_key() {
    if (is_console_handle(GetStdHandle(STD_INPUT_HANDLE))) {
        int key = _getch();
        if (key == 0 || key == 0xE0) _getch();  // arrows and function keys arrive as two codes
        return;
    }
    unsigned char byte;
    (void)_read(_fileno(stdin), &byte, 1);
}

unsigned long console_process_count() {
    // Room for two is enough: when more processes share the console, the call still returns their
    // full number.
    DWORD ids[2];
    return GetConsoleProcessList(ids, 2);
}

void prepare_process() {
    // In text mode the C runtime would write "\n" as "\r\n" and take Ctrl-Z in the input for its
    // end.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace bf::windows
