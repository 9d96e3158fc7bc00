#include "platform/console.hpp"

#include "platform/interrupts.hpp"
#include "platform/text_sink.hpp"

#if defined(_WIN32)
#include <conio.h>
#include <io.h>
#include <stdio.h>
#else
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace bf {

void clear_console(TextSink& sink) {
    if (sink.terminal) sink_write(sink, "\x1b[2J\x1b[H");
}

#if defined(_WIN32)

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

void wait_for_key() {
    if (_isatty(_fileno(stdin))) {
        int key = _getch();
        if (key == 0 || key == 0xE0) _getch();  // arrows and function keys arrive as two codes
        return;
    }
    unsigned char byte;
    (void)_read(_fileno(stdin), &byte, 1);
}

#else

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

#endif

}  // namespace bf
