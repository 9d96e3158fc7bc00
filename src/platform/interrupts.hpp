// What an interrupted run undoes before it dies: the temporary files being written, the terminal's settings.
//
// Ctrl-C, a closed terminal or kill (SIGINT, SIGHUP, SIGTERM, also SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2 and SIGALRM,
// whose default is to end the process too) remove every temporary file noted here, put back the terminal settings
// noted here, and then end the process by the same signal, so its parent sees how it ended. A file size limit does
// not kill the process: the write past it fails like one on a full disk. On Windows a console event (Ctrl-C,
// Ctrl-Break, a closed console window, a logoff, a shutdown) removes the noted temporary files, and the system then
// ends the process as it would have.
#pragma once

namespace bf {

// Installs the handlers, once, at the start of the program. Signals the process was started with ignored (a
// run under nohup) stay ignored.
void catch_interruptions();

// Creates a temporary file through `make(context)` (true once the file exists, else errno says why), noted first
// so that an interrupted run removes it whatever the moment: an interruption lets a creation under way end before
// it removes the noted files, and none begins after it; the creating thread is not interrupted meanwhile. Since the
// handler waits for the creation on the thread it stopped, which may hold a lock of the C library (the allocator's,
// the streams'), `make` makes the system's calls alone: no memory, no stream. Any
// number of threads may each have files noted. `slot` gets the note, or -1 when the path (UTF-8) is too long to be
// noted: such a file may be left behind by an interrupted run, as by a killed one. A noted file is forgotten once
// it is renamed or removed.
bool make_noted_temporary(const char* path, int& slot, bool (*make)(void* context), void* context);
template <class Make>
bool make_noted_temporary(const char* path, int& slot, Make make) {
    return make_noted_temporary(
        path, slot, [](void* m) { return (*static_cast<Make*>(m))(); }, &make);
}
void forget_temporary(int slot);

}  // namespace bf
