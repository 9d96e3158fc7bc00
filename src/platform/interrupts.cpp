#include "platform/interrupts.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/noted_temporaries.hpp"

namespace bf {

namespace {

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

// While a thread creates a file the handler must not run on it, where it would wait for that creation to end.
struct EndingsHeldOff {
    EndingsHeldOff() { hold_off_endings(); }
    ~EndingsHeldOff() { let_endings_in(); }
    EndingsHeldOff(const EndingsHeldOff&) = delete;
    EndingsHeldOff& operator=(const EndingsHeldOff&) = delete;
};

}  // namespace

void remove_noted_temporaries() {
    ending.store(true);
    while (creating.load() != 0) {
    }
    for (SlotBlock* block = &first_block; block; block = block->next.load())
        for (int i = 0; i < slots_per_block; ++i)
            if (block->states[i].load() == slot_noted) remove_file_now(block->paths[i]);
}

bool make_noted_temporary(const char* path, int& slot, bool (*make)(void* context), void* context) {
    EndingsHeldOff held;  // nothing where the handler has a thread of its own
    // Noted before the creation is counted in: a new block of slots takes memory, and the handler, waiting for the
    // count to fall, may have stopped a thread that holds the allocator's lock. A note ahead of its file is harmless.
    slot = note(path);
    creating.fetch_add(1);
    if (ending.load()) {
        creating.fetch_sub(1);
        wait_for_the_end();
    }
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

}  // namespace bf
