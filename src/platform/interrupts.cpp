#include "platform/interrupts.hpp"

#include <csignal>
#include <cstring>

#include "platform/console.hpp"

#if defined(_WIN32)
#include <stdio.h>
#else
#include <unistd.h>
#endif

namespace bf {

namespace {

// The handler may only touch memory that is whole at any moment: the path is written while it is not in use.
char temporary_path[4096];
volatile std::sig_atomic_t temporary_noted = 0;
volatile std::sig_atomic_t terminal_noted = 0;

}  // namespace

void note_temporary(const char* path) {
    temporary_noted = 0;
    std::size_t n = std::strlen(path);
    if (n >= sizeof temporary_path) return;  // too long to note: a killed run may leave it, as after SIGKILL
    std::memcpy(temporary_path, path, n + 1);
    temporary_noted = 1;
}

void forget_temporary() { temporary_noted = 0; }

void note_terminal_saved(bool saved) { terminal_noted = saved ? 1 : 0; }

#if defined(_WIN32)

namespace {

extern "C" void end_interrupted(int signal_number) {
    if (temporary_noted) _unlink(temporary_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void catch_interruptions() {
    for (int s : {SIGINT, SIGTERM}) std::signal(s, end_interrupted);
}

#else

namespace {

// SIGPIPE too: a reader of standard output that goes away (`| head`) ends the run as usual, but not with a
// temporary file left behind.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};

// Only async-signal-safe calls: unlink, tcsetattr (behind restore_saved_terminal) and raise. The handler was
// installed with SA_RESETHAND | SA_NODEFER, so the signal raised again meets the default action at once.
extern "C" void end_interrupted(int signal_number) {
    if (temporary_noted) unlink(temporary_path);
    if (terminal_noted) restore_saved_terminal();
    raise(signal_number);
}

}  // namespace

void catch_interruptions() {
    struct sigaction ending {};
    ending.sa_handler = end_interrupted;
    ending.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&ending.sa_mask);
    for (int s : ending_signals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(s, &ending, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

#endif

}  // namespace bf
