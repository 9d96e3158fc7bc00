// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/streams.hpp"

namespace bf {

// A file's bytes, read whole. The buffer is not zero-filled first: every byte is read from the file.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;

    std::span<const std::uint8_t> span() const { return {data.get(), size}; }
};

enum class ReadStatus { ok, cannot_open, read_failed };

ReadStatus read_whole_file(const std::filesystem::path& path, FileBytes& out);

// A whole-file write through a temporary file beside `target` that is renamed over `target` at the end, so that
// `target` holds either its old contents or all of the new ones, never a part. The bytes go to the temporary
// file as they come, and `target` changes only when the write is committed. After the first failure further appends do
// nothing, and the commit fails with that error.
struct AtomicWrite {
    std::filesystem::path target;
    std::filesystem::path temporary;
    FilePtr file;
    std::string error;  // the first failure, if any
};

// Creates the temporary file beside `target`. On failure nothing is created and `error` says why.
bool begin_atomic_write(const std::filesystem::path& target, AtomicWrite& write, std::string& error);
void append_atomic_write(AtomicWrite& write, std::span<const std::uint8_t> bytes);
// Closes the temporary file and renames it over `target`; on failure removes it and leaves `target` untouched.
bool commit_atomic_write(AtomicWrite& write, std::string& error);
// Closes and removes the temporary file; `target` is untouched.
void abandon_atomic_write(AtomicWrite& write);

}  // namespace bf
