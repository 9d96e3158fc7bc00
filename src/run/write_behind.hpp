// Appends to an atomic write handed to a thread of their own, so that the pass goes on while the system copies
// the pieces before: reading, aligning and writing overlap.
//
// The atomic write is the writer thread's while it runs: its first failure is told by the settling calls, and its
// error may be read directly once the thread is finished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/files.hpp"

namespace bf {

struct WriteBehind {
    // Bytes waiting to be written: owned by the queue, or kept by whoever queued them until `written` is called.
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::vector<std::span<const std::uint8_t>> parts;
        std::function<void()> written;
        std::size_t size = 0;
    };
    AtomicWrite* write = nullptr;
    std::mutex lock;
    std::condition_variable work;                  // the thread waits here for pieces
    std::condition_variable changed;               // and the others for pieces written
    std::deque<Piece> queue;                       // pieces not yet written, oldest first
    std::vector<std::vector<std::uint8_t>> spare;  // written pieces, their memory kept
    std::size_t waiting = 0;                       // bytes queued and not yet written
    std::size_t waiting_most = 0;                  // more wait for room
    std::size_t waking = 0;                        // the thread is woken once this many wait, or when asked
    std::uint64_t wanted = 0;                      // bytes someone waits to see written
    bool busy = false;                             // the thread is writing a piece
    std::uint64_t written = 0;                     // bytes of the pieces written so far
    std::uint64_t failed_at = UINT64_MAX;          // where the first failure struck
    SystemFailure error;                           // why it failed
    bool closing = false;
    std::thread thread;

    WriteBehind() = default;
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind();  // finishes the thread, if it runs
};

// Starts the writer thread. Once `waiting_most` bytes wait to be written, queuing more waits for room, so memory
// stays bounded.
void start_write_behind(WriteBehind& behind, AtomicWrite& write, std::size_t waiting_most);
// Copies the bytes and queues them; waits while the queue is full.
void queue_write(WriteBehind& behind, std::span<const std::uint8_t> bytes);
// Queues the bytes themselves, leaving in their place an empty vector whose memory may be reused.
void give_write(WriteBehind& behind, std::vector<std::uint8_t>& bytes);
// Queues bytes that lie in several places and stay where they are until `written` is called, on the writer
// thread, once they are written.
void queue_parts(WriteBehind& behind, std::vector<std::span<const std::uint8_t>> parts, std::function<void()> written);
// Waits until the first `bytes` bytes queued are written; the first failure among them, if any. What fails after
// them is not told, so the answer depends on what was queued alone, not on how far the thread got.
SystemFailure settle_write_behind_to(WriteBehind& behind, std::uint64_t bytes);

// What is known of writes without waiting for them: whether they are done yet, and once they are, their failure.
struct WritesDone {
    bool done = false;
    SystemFailure failure;
};
// The same as settle_write_behind_to without waiting.
WritesDone written_behind_to(WriteBehind& behind, std::uint64_t bytes);
// Writes what is queued and ends the thread; the atomic write then holds every byte (or its first failure).
void finish_write_behind(WriteBehind& behind);

}  // namespace bf
