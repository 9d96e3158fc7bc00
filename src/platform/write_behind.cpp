#include "platform/write_behind.hpp"

namespace bf {

namespace {

constexpr std::size_t pieces_waiting_most = 4;

void write_queued(WriteBehind& behind) {
    std::unique_lock hold(behind.lock);
    for (;;) {
        behind.changed.wait(hold, [&] { return behind.closing || !behind.queue.empty(); });
        if (behind.queue.empty()) return;
        std::vector<std::uint8_t> piece = std::move(behind.queue.front());
        behind.queue.erase(behind.queue.begin());
        hold.unlock();
        append_atomic_write(*behind.write, piece);
        hold.lock();
        behind.spare.push_back(std::move(piece));
        behind.changed.notify_all();
    }
}

}  // namespace

void start_write_behind(WriteBehind& behind, AtomicWrite& write) {
    behind.write = &write;
    behind.thread = std::thread([&behind] { write_queued(behind); });
}

void queue_write(WriteBehind& behind, std::span<const std::uint8_t> bytes) {
    std::unique_lock hold(behind.lock);
    behind.changed.wait(hold, [&] { return behind.queue.size() < pieces_waiting_most; });
    std::vector<std::uint8_t> piece;
    if (!behind.spare.empty()) {
        piece = std::move(behind.spare.back());
        behind.spare.pop_back();
    }
    piece.assign(bytes.begin(), bytes.end());
    behind.queue.push_back(std::move(piece));
    behind.changed.notify_all();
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
