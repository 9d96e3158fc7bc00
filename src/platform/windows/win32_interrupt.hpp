// Ctrl-C, Ctrl-Break, a closed console window, a logoff or a shutdown: what the process undoes before it ends.
#pragma once

namespace bf::windows {

// `undo` runs on the handler's own thread when a console event comes; the process then ends as by default.
void on_console_events(void (*undo)());

// Deletes the file named by UTF-8 `path`, without allocating. A file opened with FILE_SHARE_DELETE is deleted
// too: it goes when its last handle closes.
void remove_file_now(const char* path);

}  // namespace bf::windows
