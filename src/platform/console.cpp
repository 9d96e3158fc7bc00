#include "platform/console.hpp"

#include "platform/text_sink.hpp"

#if defined(_WIN32)
#include <conio.h>
#include <io.h>
#include <stdio.h>
#else
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace bf {

void clear_console(TextSink& sink) {
    if (sink.terminal) sink_write(sink, "\x1b[2J\x1b[H");
}

#if defined(_WIN32)

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

void wait_for_key() {
    if (_isatty(_fileno(stdin))) {
        _getch();
        return;
    }
    unsigned char byte;
    (void)_read(_fileno(stdin), &byte, 1);
}

#else

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

namespace {

termios saved_terminal;
volatile std::sig_atomic_t terminal_saved = 0;

// Ctrl-C during the wait: put the terminal back as it was, then die of the signal as usual.
extern "C" void restore_terminal_and_reraise(int signal_number) {
    if (terminal_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void read_one_byte() {
    unsigned char byte;
    while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

void wait_for_key() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        read_one_byte();
        return;
    }
    termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_saved = 1;
    auto old_int = std::signal(SIGINT, restore_terminal_and_reraise);
    auto old_term = std::signal(SIGTERM, restore_terminal_and_reraise);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    read_one_byte();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_saved = 0;
    std::signal(SIGINT, old_int);
    std::signal(SIGTERM, old_term);
}

#endif

}  // namespace bf
