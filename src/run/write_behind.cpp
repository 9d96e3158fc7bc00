#include "run/write_behind.hpp"

namespace bf {

namespace {

// Pieces queued one after another are written in one call of about this size: a file system spends about as much
// on each call as on each of its pages, and runs queue pieces of a few kilobytes.
constexpr std::size_t group_size = std::size_t{1} << 20;

// Moves the oldest pieces, up to about a group's size (at least one), from the queue to `group`. Under the lock.
void take_group(WriteBehind& behind, std::vector<WriteBehind::Piece>& group) {
    std::size_t size = 0;
    do {
        size += behind.queue.front().size;
        group.push_back(std::move(behind.queue.front()));
        behind.queue.pop_front();
    } while (!behind.queue.empty() && size + behind.queue.front().size <= group_size);
}

// Writes the group in one call; the bytes of it that reached the file.
std::uint64_t write_group(AtomicWrite& write, const std::vector<WriteBehind::Piece>& group,
                          std::vector<std::span<const std::uint8_t>>& parts) {
    parts.clear();
    for (const WriteBehind::Piece& piece : group) {
        if (piece.parts.empty())
            parts.emplace_back(piece.bytes);
        else
            parts.insert(parts.end(), piece.parts.begin(), piece.parts.end());
    }
    return append_atomic_write_parts(write, parts);
}

// Whether the thread is to write what is queued: enough of it for a call of some size, or someone waits for it.
// Pieces of a few kilobytes queued one by one would otherwise wake the thread for each, and have it write them in
// as many small calls while the queuing thread waits for a core.
bool worth_writing(const WriteBehind& behind) {
    return !behind.queue.empty() && (behind.waiting >= behind.waking || behind.wanted > behind.written);
}

void write_queued(WriteBehind& behind) {
    std::vector<WriteBehind::Piece> group;
    std::vector<std::span<const std::uint8_t>> parts;
    std::unique_lock hold(behind.lock);
    for (;;) {
        behind.work.wait(hold, [&] { return behind.closing || worth_writing(behind); });
        if (behind.queue.empty()) return;
        take_group(behind, group);
        behind.busy = true;
        hold.unlock();
        std::uint64_t done = write_group(*behind.write, group, parts);
        for (WriteBehind::Piece& piece : group)
            if (piece.written) piece.written();
        hold.lock();
        // The failure is placed where it struck, so that what the settling calls tell does not depend on how
        // the pieces were grouped.
        if (!behind.error && behind.write->error) {
            behind.failed_at = behind.written + done;
            behind.error = behind.write->error;
        }
        for (WriteBehind::Piece& piece : group) {
            behind.written += piece.size;
            behind.waiting -= piece.size;
            if (piece.bytes.capacity() != 0) {
                piece.bytes.clear();
                behind.spare.push_back(std::move(piece.bytes));
            }
        }
        group.clear();
        behind.busy = false;
        behind.changed.notify_all();
    }
}

void wait_for_room(WriteBehind& behind, std::unique_lock<std::mutex>& hold) {
    behind.changed.wait(hold, [&] { return behind.waiting < behind.waiting_most; });
}

// Asks the thread for the first `bytes` bytes queued, whatever it holds back.
void want_written(WriteBehind& behind, std::uint64_t bytes) {
    if (bytes <= behind.wanted) return;
    behind.wanted = bytes;
    if (worth_writing(behind)) behind.work.notify_one();
}

// Waits for room, and takes a spare vector (or an empty one) for the next piece.
std::vector<std::uint8_t> take_spare(WriteBehind& behind, std::unique_lock<std::mutex>& hold) {
    wait_for_room(behind, hold);
    std::vector<std::uint8_t> piece;
    if (!behind.spare.empty()) {
        piece = std::move(behind.spare.back());
        behind.spare.pop_back();
    }
    return piece;
}

void enqueue(WriteBehind& behind, WriteBehind::Piece&& piece) {
    behind.waiting += piece.size;
    behind.queue.push_back(std::move(piece));
    if (worth_writing(behind)) behind.work.notify_one();
}

// Whether the first `bytes` bytes queued are written (or everything is); and the failure among them. Under the lock.
bool written_to(const WriteBehind& behind, std::uint64_t bytes) {
    return behind.written >= bytes || (behind.queue.empty() && !behind.busy);
}

SystemFailure failure_before(const WriteBehind& behind, std::uint64_t bytes) {
    if (behind.failed_at < bytes) return behind.error;
    return std::nullopt;
}

}  // namespace

WriteBehind::~WriteBehind() { finish_write_behind(*this); }

void start_write_behind(WriteBehind& behind, AtomicWrite& write, std::size_t waiting_most) {
    behind.write = &write;
    behind.waiting_most = waiting_most;
    behind.waking = waiting_most / 4;
    behind.thread = std::thread([&behind] { write_queued(behind); });
}

void queue_write(WriteBehind& behind, std::span<const std::uint8_t> bytes) {
    std::unique_lock hold(behind.lock);
    WriteBehind::Piece piece;
    piece.bytes = take_spare(behind, hold);
    piece.bytes.assign(bytes.begin(), bytes.end());
    piece.size = bytes.size();
    enqueue(behind, std::move(piece));
}

void give_write(WriteBehind& behind, std::vector<std::uint8_t>& bytes) {
    std::unique_lock hold(behind.lock);
    WriteBehind::Piece piece;
    std::vector<std::uint8_t> spare = take_spare(behind, hold);
    piece.size = bytes.size();
    piece.bytes = std::move(bytes);
    bytes = std::move(spare);
    enqueue(behind, std::move(piece));
}

void queue_parts(WriteBehind& behind, std::vector<std::span<const std::uint8_t>> parts, std::function<void()> written) {
    std::unique_lock hold(behind.lock);
    wait_for_room(behind, hold);
    WriteBehind::Piece piece;
    for (std::span<const std::uint8_t> part : parts) piece.size += part.size();
    piece.parts = std::move(parts);
    piece.written = std::move(written);
    enqueue(behind, std::move(piece));
}

SystemFailure settle_write_behind_to(WriteBehind& behind, std::uint64_t bytes) {
    std::unique_lock hold(behind.lock);
    want_written(behind, bytes);
    behind.changed.wait(hold, [&] { return written_to(behind, bytes); });
    return failure_before(behind, bytes);
}

WritesDone written_behind_to(WriteBehind& behind, std::uint64_t bytes) {
    std::lock_guard hold(behind.lock);
    if (!written_to(behind, bytes)) return {};
    return {true, failure_before(behind, bytes)};
}

void finish_write_behind(WriteBehind& behind) {
    {
        std::lock_guard hold(behind.lock);
        behind.closing = true;
        behind.work.notify_one();
    }
    if (behind.thread.joinable()) behind.thread.join();
}

}  // namespace bf
