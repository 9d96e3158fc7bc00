/*
 * Passes pieces from a caller to one writer thread through a queue guarded by a single mutex. Both
 * sides wait on the same condition variable: the writer for pieces or closing, the caller for
 * room. Written pieces return as spares, so their memory serves later ones. Start must come before
 * the first piece, and finish after the last.
 */
#include "platform/write_behind.hpp"

namespace bf {

namespace {

constexpr std::size_t bytes_waiting_most = std::size_t{4} << 20;

void write_queued(WriteBehind& behind) {
    std::unique_lock hold(behind.lock);
    for (;;) {
        behind.changed.wait(hold, [&] { return behind.closing || !behind.queue.empty(); });
        // Closing alone does not end the loop: pieces still queued are written first.
        if (behind.queue.empty()) return;
        std::vector<std::uint8_t> piece = std::move(behind.queue.front());
        behind.queue.erase(behind.queue.begin());
        // The lock is free during the write, so that the caller can queue more meanwhile.
        hold.unlock();
        append_atomic_write(*behind.write, piece);
        hold.lock();
        // Subtracted only now, so the piece being written still counts against the limit.
        behind.waiting -= piece.size();
        piece.clear();
        behind.spare.push_back(std::move(piece));
        behind.changed.notify_all();
    }
}

}  // namespace

void start_write_behind(WriteBehind& behind, AtomicWrite& write) {
    behind.write = &write;
    behind.thread = std::thread([&behind] { write_queued(behind); });
}

namespace {

// Waits for room and swaps `bytes` with a spare piece (or an empty vector).
std::vector<std::uint8_t> take_spare(WriteBehind& behind, std::unique_lock<std::mutex>& hold) {
    // The new piece's size is not considered: with 3 MiB waiting, a 2 MiB piece is let in and
    // makes 5.
    behind.changed.wait(hold, [&] { return behind.waiting < bytes_waiting_most; });
    std::vector<std::uint8_t> piece;
    if (!behind.spare.empty()) {
        piece = std::move(behind.spare.back());
        behind.spare.pop_back();
    }
    return piece;
}

void enqueue(WriteBehind& behind, std::vector<std::uint8_t>&& piece) {
    // The size must be added before the move empties the piece.
    behind.waiting += piece.size();
    behind.queue.push_back(std::move(piece));
    behind.changed.notify_all();
}

}  // namespace

void queue_write(WriteBehind& behind, std::span<const std::uint8_t> bytes) {
    std::unique_lock hold(behind.lock);
    std::vector<std::uint8_t> piece = take_spare(behind, hold);
    piece.assign(bytes.begin(), bytes.end());
    enqueue(behind, std::move(piece));
}

void give_write(WriteBehind& behind, std::vector<std::uint8_t>& bytes) {
    std::unique_lock hold(behind.lock);
    std::vector<std::uint8_t> spare = take_spare(behind, hold);
    enqueue(behind, std::move(bytes));
    bytes = std::move(spare);
}

void finish_write_behind(WriteBehind& behind) {
    {
        std::lock_guard hold(behind.lock);
        behind.closing = true;
        behind.changed.notify_all();
    }
    if (behind.thread.joinable()) behind.thread.join();
}

}  // namespace bf
