/*
 * Appends to an atomic write through the system's own copy.
 */
#include "platform/kernel_copy.hpp"

namespace bf {

std::uint64_t append_atomic_copy(AtomicWrite& write, std::FILE* from, std::uint64_t offset, std::uint64_t size) {
    if (!write.file || write.error || write.straight) return 0;
    std::uint64_t copied = copy_in_kernel(from, offset, write.file.get(), size);
    // A short copy adds only what arrived.
    write.written += copied;
    return copied;
}

}  // namespace bf
