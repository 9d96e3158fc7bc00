#include "platform/interrupts.hpp"

#include <atomic>
#include <csignal>
#include <cstring>

#include "platform/console.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_interrupt.hpp"
#else
#include <unistd.h>
#endif

namespace bf {

namespace {

#if defined(_WIN32)
using windows::remove_file_now;
#else
void remove_file_now(const char* path) { unlink(path); }
#endif

// The handler may only touch memory that is whole at any moment: a slot's path is written while the slot is
// claimed but not yet noted, and the handler reads noted slots alone. Lock-free atomics are safe in a handler.
enum SlotState : int { slot_free, slot_claimed, slot_noted };
constexpr int slot_count = 64;
char temporary_paths[slot_count][4096];
std::atomic<int> slot_states[slot_count];
volatile std::sig_atomic_t terminal_noted = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void remove_noted_temporaries() {
    for (int i = 0; i < slot_count; ++i)
        if (slot_states[i].load() == slot_noted) remove_file_now(temporary_paths[i]);
}

}  // namespace

int note_temporary(const char* path) {
    std::size_t n = std::strlen(path);
    if (n >= sizeof temporary_paths[0]) return -1;
    for (int i = 0; i < slot_count; ++i) {
        int expected = slot_free;
        if (!slot_states[i].compare_exchange_strong(expected, slot_claimed)) continue;
        std::memcpy(temporary_paths[i], path, n + 1);
        slot_states[i].store(slot_noted);
        return i;
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot >= 0 && slot < slot_count) slot_states[slot].store(slot_free);
}

void note_terminal_saved(bool saved) { terminal_noted = saved ? 1 : 0; }

#if defined(_WIN32)

// A console event comes on a thread of its own, while the workers go on: every file they noted goes.
void catch_interruptions() { windows::on_console_events(remove_noted_temporaries); }

#else

namespace {

// SIGPIPE too: a reader of standard output that goes away (`| head`) ends the run as usual, but not with a
// temporary file left behind.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};

// Only async-signal-safe calls: unlink, tcsetattr (behind restore_saved_terminal) and raise. The handler was
// installed with SA_RESETHAND | SA_NODEFER, so the signal raised again meets the default action at once.
extern "C" void end_interrupted(int signal_number) {
    remove_noted_temporaries();
    if (terminal_noted) restore_saved_terminal();
    raise(signal_number);
}

}  // namespace

void catch_interruptions() {
    struct sigaction ending {};
    ending.sa_handler = end_interrupted;
    ending.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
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
