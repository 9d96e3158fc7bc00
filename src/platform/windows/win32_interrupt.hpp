// Ctrl-C, Ctrl-Break and a closed console window: the temporary file being written is removed before the
// process ends, as the signal handlers do on other systems.
#pragma once

#include <filesystem>

namespace bf::windows {

void install_interrupt_handler();

// The temporary file the handler removes; one at a time. Set before the file is created.
void track_temporary(const std::filesystem::path& path);
// After the temporary file was renamed into place or removed.
void forget_temporary();

}  // namespace bf::windows
