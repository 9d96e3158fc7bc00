#include "platform/interrupts.hpp"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include "platform/noted_temporaries.hpp"
#include "platform/posix/saved_terminal.hpp"

namespace bf {

namespace {

// SIGPIPE too: a reader of standard output that goes away (`| head`) ends the run as usual, but not with a
// temporary file left behind.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};

volatile std::sig_atomic_t terminal_noted = 0;

// The creating thread's signal mask before it held the endings off.
thread_local sigset_t before_held_off;

// Only async-signal-safe calls: unlink, tcsetattr (behind restore_saved_terminal) and raise. The handler was
// installed with SA_RESETHAND | SA_NODEFER, so the signal raised again meets the default action at once. Any
// thread may run it, a worker's too.
extern "C" void end_interrupted(int signal_number) {
    remove_noted_temporaries();
    if (terminal_noted) restore_saved_terminal();
    raise(signal_number);
}

}  // namespace

void remove_file_now(const char* path) { unlink(path); }

// Since the handler waits for the creations under way to end, it must not run on a creating thread: the ending
// signals wait, and go to another thread or to this one once it is done.
void hold_off_endings() {
    sigset_t endings;
    sigemptyset(&endings);
    for (int s : ending_signals) sigaddset(&endings, s);
    pthread_sigmask(SIG_BLOCK, &endings, &before_held_off);
}

void let_endings_in() { pthread_sigmask(SIG_SETMASK, &before_held_off, nullptr); }

void note_terminal_saved(bool saved) { terminal_noted = saved ? 1 : 0; }

void catch_interruptions() {
    struct sigaction ending_action {};
    ending_action.sa_handler = end_interrupted;
    ending_action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&ending_action.sa_mask);
    for (int s : ending_signals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(s, &ending_action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace bf
