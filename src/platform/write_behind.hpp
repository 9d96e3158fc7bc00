// Appends to an atomic write handed to a thread of their own, so that a large model's pass goes on while the
// system copies the piece before: reading, aligning and writing overlap.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/files.hpp"

namespace bf {

struct WriteBehind {
    AtomicWrite* write = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> queue;  // pieces not yet written, oldest first
    std::vector<std::vector<std::uint8_t>> spare;  // written pieces, their memory kept
    std::size_t waiting = 0;                        // bytes queued and not yet written
    bool closing = false;
    std::thread thread;
};

// Starts the writer thread. At most a few megabytes wait at a time, so memory stays bounded.
void start_write_behind(WriteBehind& behind, AtomicWrite& write);
// Copies the bytes and queues them; waits while the queue is full.
void queue_write(WriteBehind& behind, std::span<const std::uint8_t> bytes);
// Queues the bytes themselves, leaving in their place an empty vector whose memory may be reused.
void give_write(WriteBehind& behind, std::vector<std::uint8_t>& bytes);
// Writes what is queued and ends the thread; the atomic write then holds every byte (or its first failure).
void finish_write_behind(WriteBehind& behind);

}  // namespace bf
