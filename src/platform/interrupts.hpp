// What an interrupted run undoes before it dies: the temporary file being written, the terminal's settings.
//
// Ctrl-C, a closed terminal or kill (SIGINT, SIGHUP, SIGTERM, also SIGQUIT and SIGPIPE) remove the temporary file
// noted here, put back the terminal settings noted here, and then end the process by the same signal, so its
// parent sees how it ended. A file size limit does not kill the process: the write past it fails like one on a full
// disk. On Windows a console event (Ctrl-C, Ctrl-Break, a closed console window) removes the noted temporary files, and
// the system then ends the process as it would have.
#pragma once

namespace bf {

// Installs the handlers, once, at the start of the program. Signals the process was started with ignored (a
// run under nohup) stay ignored.
void catch_interruptions();

// A temporary file being written, removed if the run is interrupted. The path (UTF-8) is copied; several workers
// may each note one. Noted before the file is created, forgotten once it is renamed or removed. `note_temporary`
// returns the note's slot, or -1 when it cannot be noted (a path too long, every slot taken): such a file may be left
// behind by an interrupted run, as by a killed one.
int note_temporary(const char* path);
void forget_temporary(int slot);

// Marks the terminal settings saved by the console as to be restored if the run is interrupted, or no longer.
void note_terminal_saved(bool saved);

}  // namespace bf
