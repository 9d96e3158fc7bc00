#include "platform/kernel_copy.hpp"

namespace bf {

// The system copies between open files only as whole files: every copy goes through the program's memory.
bool kernel_copies_offered() { return false; }

std::uint64_t copy_in_kernel(std::FILE*, std::uint64_t, std::FILE*, std::uint64_t) { return 0; }

}  // namespace bf
