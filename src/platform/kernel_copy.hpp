// Bytes copied from one file to another by the system itself, where it offers that: they never pass through the
// program's memory, and a file system that can share blocks between files may not copy them at all.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/files.hpp"

namespace bf {

// Copies up to `size` bytes from `offset` of the file behind `from` (its position untouched) to the position of the
// file behind `to`, which moves past them. The bytes copied: all of them, or fewer, down to none, where the system
// cannot copy them so (no such call, files on two file systems, an output that is no regular file) or the copy
// failed in any way. The caller copies the rest through its own memory, which tells a failed read from a failed
// write and says why. None at all when BRICKFITTER_KERNEL_COPY is "0", so that the two ways can be compared.
std::uint64_t copy_in_kernel(std::FILE* from, std::uint64_t offset, std::FILE* to, std::uint64_t size);

// Whether copy_in_kernel copies anything on this system at all: where it never does, callers do better to read
// the bytes they would have it copy.
bool kernel_copies_offered();

// The same onto the end of an atomic write, counted among its bytes. None after a failure, or into a target
// written straight into.
std::uint64_t append_atomic_copy(AtomicWrite& write, std::FILE* from, std::uint64_t offset, std::uint64_t size);

}  // namespace bf
