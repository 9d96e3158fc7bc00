#include "platform/interrupts.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/console.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_interrupt.hpp"
#else
#include <pthread.h>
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
// claimed but not yet noted, and the handler reads noted slots alone. Slots come in blocks, one more linked in
// whenever every slot is taken, so that any number of workers each have theirs; a block, once linked, stays.
// Lock-free atomics are safe in a handler.
enum SlotState : int { slot_free, slot_claimed, slot_noted };
constexpr int slots_per_block = 64;
constexpr std::size_t path_room = 4096;

struct SlotBlock {
    std::atomic<int> states[slots_per_block] = {};
    char paths[slots_per_block][path_room] = {};
    std::atomic<SlotBlock*> next = nullptr;
};

SlotBlock first_block;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<SlotBlock*>::is_always_lock_free);

// Creations under way, and whether an interruption has begun: the handler sets `ending` and then waits for
// `creating` to fall to 0, while a creation counts itself in and then looks at `ending`. In the one order of
// these sequentially consistent operations one of the two sees the other, so no file comes into being after the
// handler has removed the noted ones.
std::atomic<int> creating = 0;
std::atomic<bool> ending = false;
volatile std::sig_atomic_t terminal_noted = 0;

void remove_noted_temporaries() {
    ending.store(true);
    while (creating.load() != 0) {
    }
    for (SlotBlock* block = &first_block; block; block = block->next.load())
        for (int i = 0; i < slots_per_block; ++i)
            if (block->states[i].load() == slot_noted) remove_file_now(block->paths[i]);
}

// The block after `block`, linked in when there is none yet.
SlotBlock* next_block(SlotBlock* block) {
    SlotBlock* next = block->next.load();
    if (next) return next;
    auto* fresh = new SlotBlock;
    if (block->next.compare_exchange_strong(next, fresh)) return fresh;
    delete fresh;  // another thread linked one in first
    return next;
}

int note(const char* path) {
    std::size_t n = std::strlen(path);
    if (n >= path_room) return -1;
    SlotBlock* block = &first_block;
    for (int base = 0;; base += slots_per_block, block = next_block(block))
        for (int at = 0; at < slots_per_block; ++at) {
            int expected = slot_free;
            if (!block->states[at].compare_exchange_strong(expected, slot_claimed)) continue;
            std::memcpy(block->paths[at], path, n + 1);
            block->states[at].store(slot_noted);
            return base + at;
        }
}

// A thread that would create a file once the run is ending waits for the end instead.
[[noreturn]] void wait_for_the_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

#if defined(_WIN32)

// The console handler runs on a thread of its own: the creating thread need not hold anything off.
struct EndingsHeldOff {};

#else

// SIGPIPE too: a reader of standard output that goes away (`| head`) ends the run as usual, but not with a
// temporary file left behind.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};

// While a thread creates a file the handler must not run on it, since it waits for that creation to end: the
// ending signals wait, and go to another thread or to this one once it is done.
struct EndingsHeldOff {
    EndingsHeldOff() {
        sigset_t endings;
        sigemptyset(&endings);
        for (int s : ending_signals) sigaddset(&endings, s);
        pthread_sigmask(SIG_BLOCK, &endings, &before);
    }
    ~EndingsHeldOff() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    EndingsHeldOff(const EndingsHeldOff&) = delete;
    EndingsHeldOff& operator=(const EndingsHeldOff&) = delete;
    sigset_t before;
};

#endif

}  // namespace

bool make_noted_temporary(const char* path, int& slot, bool (*make)(void* context), void* context) {
    [[maybe_unused]] EndingsHeldOff held;  // a no-op where the handler has a thread of its own
    creating.fetch_add(1);
    if (ending.load()) {
        creating.fetch_sub(1);
        wait_for_the_end();
    }
    slot = note(path);
    bool made = make(context);
    int failure = errno;
    creating.fetch_sub(1);
    errno = failure;
    return made;
}

void forget_temporary(int slot) {
    if (slot < 0) return;
    SlotBlock* block = &first_block;
    for (int b = 0; b < slot / slots_per_block; ++b) block = block->next.load();
    block->states[slot % slots_per_block].store(slot_free);
}

void note_terminal_saved(bool saved) { terminal_noted = saved ? 1 : 0; }

#if defined(_WIN32)

// A console event comes on a thread of its own, while the workers go on: every file they noted goes.
void catch_interruptions() { windows::on_console_events(remove_noted_temporaries); }

#else

namespace {

// Only async-signal-safe calls: unlink, tcsetattr (behind restore_saved_terminal) and raise. The handler was
// installed with SA_RESETHAND | SA_NODEFER, so the signal raised again meets the default action at once. Any
// thread may run it, a worker's too.
extern "C" void end_interrupted(int signal_number) {
    remove_noted_temporaries();
    if (terminal_noted) restore_saved_terminal();
    raise(signal_number);
}

}  // namespace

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

#endif

}  // namespace bf
