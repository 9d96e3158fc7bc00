// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace bf {

// A file's bytes, read whole. The buffer is not zero-filled first: every byte is read from the file.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;

    std::span<const std::uint8_t> span() const { return {data.get(), size}; }
};

enum class ReadStatus { ok, cannot_open, read_failed };

ReadStatus read_whole_file(const std::filesystem::path& path, FileBytes& out);

// Writes `bytes` to a temporary file beside `target` and renames it over `target`, so that `target` holds either
// its old contents or all of the new ones, never a part. On failure the temporary file is removed, `target` is
// untouched, and `error` says what went wrong.
bool write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                           std::string& error);

}  // namespace bf
