// The write-behind of a system without threads (the page's WebAssembly): every piece is written as it is queued,
// so every settling finds it written, and the failure is placed where it struck as the thread would place it.
#include "run/write_behind.hpp"

namespace bf {

namespace {

void write_now(WriteBehind& behind, std::span<const std::span<const std::uint8_t>> parts, std::uint64_t size) {
    std::uint64_t done = append_atomic_write_parts(*behind.write, parts);
    if (!behind.error && behind.write->error) {
        behind.failed_at = behind.written + done;
        behind.error = behind.write->error;
    }
    behind.written += size;
}

SystemFailure failure_before(const WriteBehind& behind, std::uint64_t bytes) {
    if (behind.failed_at < bytes) return behind.error;
    return std::nullopt;
}

}  // namespace

WriteBehind::~WriteBehind() = default;

void start_write_behind(WriteBehind& behind, AtomicWrite& write, std::size_t waiting_most) {
    behind.write = &write;
    behind.waiting_most = waiting_most;
}

void queue_write(WriteBehind& behind, std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> parts[] = {bytes};
    write_now(behind, parts, bytes.size());
}

void give_write(WriteBehind& behind, std::vector<std::uint8_t>& bytes) {
    queue_write(behind, bytes);
    bytes.clear();
}

void queue_parts(WriteBehind& behind, std::vector<std::span<const std::uint8_t>> parts, std::function<void()> written) {
    std::uint64_t size = 0;
    for (std::span<const std::uint8_t> part : parts) size += part.size();
    write_now(behind, parts, size);
    if (written) written();
}

SystemFailure settle_write_behind_to(WriteBehind& behind, std::uint64_t bytes) { return failure_before(behind, bytes); }

WritesDone written_behind_to(WriteBehind& behind, std::uint64_t bytes) { return {true, failure_before(behind, bytes)}; }

void finish_write_behind(WriteBehind&) {}

}  // namespace bf
