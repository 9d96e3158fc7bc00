#include "platform/kernel_copy.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

#include "platform/environment.hpp"

namespace bf {

namespace {

bool kernel_copies_allowed() {
    static const bool allowed = environment_variable("BRICKFITTER_KERNEL_COPY").value_or("") != "0";
    return allowed;
}

}  // namespace

#if defined(__linux__)

bool kernel_copies_offered() { return kernel_copies_allowed(); }

// A call takes at most a gigabyte, well inside what the system copies at once; it may copy less, and is called
// again for the rest. Any failure (EXDEV, ENOSYS, EINVAL, EOPNOTSUPP for what cannot be copied so, or a real one)
// ends the copy here.
std::uint64_t copy_in_kernel(std::FILE* from, std::uint64_t offset, std::FILE* to, std::uint64_t size) {
    if (!kernel_copies_allowed()) return 0;
    constexpr std::uint64_t most_at_once = std::uint64_t{1} << 30;
    auto at = static_cast<off_t>(offset);
    std::uint64_t copied = 0;
    while (copied < size) {
        auto wanted = static_cast<std::size_t>(std::min(size - copied, most_at_once));
        ssize_t n = copy_file_range(fileno(from), &at, fileno(to), nullptr, wanted, 0);
        if (n <= 0) break;  // none: the input ended before the member did
        copied += static_cast<std::uint64_t>(n);
    }
    return copied;
}

#else

bool kernel_copies_offered() { return false; }

std::uint64_t copy_in_kernel(std::FILE*, std::uint64_t, std::FILE*, std::uint64_t) { return 0; }

#endif

}  // namespace bf
