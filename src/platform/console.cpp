#include "platform/console.hpp"

#include "platform/text_sink.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_console.hpp"
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#endif

namespace bf {

#if defined(_WIN32)

// The console API clears the screen itself, so what is buffered goes out first.
void clear_console(TextSink& sink) {
    if (!sink.terminal) return;
    sink_flush(sink);
    windows::clear_screen();
}

bool stdout_is_terminal() { return windows::is_console(stdout); }

void wait_for_key() { windows::wait_for_key(); }

#else

void clear_console(TextSink& sink) {
    if (sink.terminal) sink_write(sink, "\x1b[2J\x1b[H");
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

namespace {

termios saved_terminal;
volatile sig_atomic_t terminal_saved = 0;

// The signals that can end the process during the wait: Ctrl-C, Ctrl-\, a closed terminal, kill.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr std::size_t ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];

// Puts the terminal back as it was, then dies of the signal as usual. The handler was installed with
// SA_RESETHAND | SA_NODEFER, so the signal raised again meets the default action at once.
extern "C" void restore_terminal_and_reraise(int signal_number) {
    if (terminal_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    raise(signal_number);
}

// Installs the handler for every ending signal the process does not ignore; `old` keeps what was there.
void catch_ending_signals(struct sigaction (&old)[ending_signal_count]) {
    struct sigaction restore {};
    restore.sa_handler = restore_terminal_and_reraise;
    restore.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < ending_signal_count; ++i) {
        sigaction(ending_signals[i], nullptr, &old[i]);
        if (old[i].sa_handler != SIG_IGN) sigaction(ending_signals[i], &restore, nullptr);
    }
}

void release_ending_signals(const struct sigaction (&old)[ending_signal_count]) {
    for (std::size_t i = 0; i < ending_signal_count; ++i) sigaction(ending_signals[i], &old[i], nullptr);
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
    struct sigaction old[ending_signal_count];
    terminal_saved = 1;
    catch_ending_signals(old);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    read_one_byte();
    // An arrow or function key sends several bytes at once; the rest of them belong to this key press.
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_saved = 0;
    release_ending_signals(old);
}

#endif

}  // namespace bf
