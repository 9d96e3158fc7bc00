#include "platform/interrupts.hpp"

#include <windows.h>

#include "platform/noted_temporaries.hpp"

namespace bf {

namespace {

// The process then ends as by default: the next handler, the system's, ends it.
BOOL WINAPI on_console_event(DWORD) {
    remove_noted_temporaries();
    return FALSE;
}

}  // namespace

// A file opened with FILE_SHARE_DELETE is deleted too: it goes when its last handle closes.
void remove_file_now(const char* path) {
    wchar_t wide[4096];
    int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(sizeof wide / sizeof wide[0]));
    if (n > 0) DeleteFileW(wide);
}

// The console handler runs on a thread of its own: the creating thread need not hold anything off.
void hold_off_endings() {}
void let_endings_in() {}

// A console event (Ctrl-C, Ctrl-Break, a closed console window, a logoff, a shutdown) comes on a thread of its own,
// while the workers go on: every file they noted goes.
void catch_interruptions() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace bf
