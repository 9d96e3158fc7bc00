/*
 * Hands console calls to the Windows functions; the clear ignores the stream it is given.
 */
#include "platform/console.hpp"

#include "platform/windows/win32_console.hpp"

namespace bf {

void clear_screen(std::FILE*) { windows::clear_screen(); }

bool stdout_is_terminal() { return windows::is_console(stdout); }

void wait_for_key() { windows::wait_for_key(); }

}  // namespace bf
