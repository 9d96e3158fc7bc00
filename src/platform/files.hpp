// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/buffer.hpp"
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

// A file read a piece at a time by a pass that walks it from the front, so that a large model needs memory for
// one piece (or its largest chunk) rather than its whole size, and the memory is reused by the next model.
struct FileWindow {
    FilePtr file;
    std::uint64_t size = 0;                    // the file's length when it was opened
    GrowingBuffer* buffer = nullptr;           // holds the piece read last
    std::uint64_t start = 0;                   // the file offset of `bytes`
    std::span<const std::uint8_t> bytes;       // the piece read last
    std::size_t piece = std::size_t{4} << 20;  // the least read at a time, unless the file ends first
};

// Opens `path` and takes its length; nothing is read yet. False when it cannot be opened.
bool open_file_window(const std::filesystem::path& path, GrowingBuffer& buffer, FileWindow& window);

// The `size` bytes (at least 1) from `offset`, valid until the next call. Empty when they run past the length
// taken at the opening or cannot be read, as when the file was cut short meanwhile.
std::span<const std::uint8_t> read_file_window(FileWindow& window, std::uint64_t offset, std::size_t size);

// A whole-file write through a temporary file beside `target` that is renamed over `target` at the end, so that
// `target` holds either its old contents or all of the new ones, never a part. The bytes go to the temporary
// file as they come, and `target` changes only when the write is committed. After the first failure further appends do
// nothing, and the commit fails with that error.
struct AtomicWrite {
    std::filesystem::path target;
    std::filesystem::path temporary;
    FilePtr file;
    std::string error;          // the first failure, if any
    std::uint64_t written = 0;  // bytes appended so far
    bool reserved = false;      // blocks were reserved past the end of the file
};

// Creates the temporary file beside `target`. On failure nothing is created and `error` says why. `expected_size`,
// when known, lets a large file have its disk blocks reserved at once instead of one by one as it is written; the
// reservation is a hint that is cut back to what was written on commit.
bool begin_atomic_write(const std::filesystem::path& target, AtomicWrite& write, std::string& error,
                        std::uint64_t expected_size = 0);
void append_atomic_write(AtomicWrite& write, std::span<const std::uint8_t> bytes);
// Closes the temporary file and renames it over `target`; on failure removes it and leaves `target` untouched.
bool commit_atomic_write(AtomicWrite& write, std::string& error);
// Closes and removes the temporary file; `target` is untouched.
void abandon_atomic_write(AtomicWrite& write);

}  // namespace bf
