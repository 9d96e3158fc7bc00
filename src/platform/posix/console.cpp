#include "platform/console.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/saved_terminal.hpp"

namespace bf {

void clear_screen(std::FILE* stream) {
    std::fputs("\x1b[2J\x1b[H", stream);
    std::fflush(stream);
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

namespace {

termios saved_terminal;

void read_one_byte() {
    unsigned char byte;
    while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

void restore_saved_terminal() { tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal); }

void wait_for_key() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        read_one_byte();
        return;
    }
    termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    note_terminal_saved(true);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    read_one_byte();
    // An arrow or function key sends several bytes at once; the rest of them belong to this key press.
    tcflush(STDIN_FILENO, TCIFLUSH);
    restore_saved_terminal();
    note_terminal_saved(false);
}

}  // namespace bf
