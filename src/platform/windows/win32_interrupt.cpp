/*
 * Keeps one undo function for the process and runs it from a console control handler.
 */
#include "platform/windows/win32_interrupt.hpp"

#include <windows.h>

namespace bf::windows {

namespace {

void (*undo_on_event)() = nullptr;

BOOL WINAPI on_console_event(DWORD) {
    if (undo_on_event) undo_on_event();
    return FALSE;  // the next handler, the system's, ends the process
}

}  // namespace

void on_console_events(void (*undo)()) {
    undo_on_event = undo;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void remove_file_now(const char* path) {
    wchar_t wide[4096];
    // The length -1 converts the terminating zero too; a name that does not fit gives 0, and
    // nothing is deleted.
    int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(sizeof wide / sizeof wide[0]));
    if (n > 0) DeleteFileW(wide);
}

}  // namespace bf::windows
