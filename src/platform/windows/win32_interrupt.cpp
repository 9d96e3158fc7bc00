#include "platform/windows/win32_interrupt.hpp"

#include <windows.h>

#include <cwchar>

namespace bf::windows {

namespace {

// The handler runs on a thread of its own: the name is copied under a lock, into storage that never moves.
SRWLOCK lock = SRWLOCK_INIT;
wchar_t tracked[32768];  // the longest path Windows knows, with its terminator

// Removes the tracked file and keeps the lock, so that no other temporary file is begun before the default
// handler ends the process. The file was opened with FILE_SHARE_DELETE: it goes when its handle closes.
BOOL WINAPI on_console_event(DWORD) {
    AcquireSRWLockExclusive(&lock);
    if (tracked[0] != L'\0') DeleteFileW(tracked);
    return FALSE;
}

}  // namespace

void install_interrupt_handler() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void track_temporary(const std::filesystem::path& path) {
    AcquireSRWLockExclusive(&lock);
    const std::wstring& name = path.native();
    tracked[0] = L'\0';
    if (name.size() < sizeof tracked / sizeof tracked[0]) std::wmemcpy(tracked, name.c_str(), name.size() + 1);
    ReleaseSRWLockExclusive(&lock);
}

void forget_temporary() {
    AcquireSRWLockExclusive(&lock);
    tracked[0] = L'\0';
    ReleaseSRWLockExclusive(&lock);
}

}  // namespace bf::windows
