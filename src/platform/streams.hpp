// Absolute positioning, length and truncation of open binary streams, with 64-bit offsets on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace bf {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// An open stream, closed when it goes out of scope.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for binary reading; a folder is refused rather than opened.
FilePtr open_for_reading(const std::filesystem::path& path);

bool seek_stream(std::FILE* f, std::uint64_t offset);

// The stream's length in bytes; the position afterwards is unspecified.
std::optional<std::uint64_t> stream_length(std::FILE* f);

// Cuts the file behind the stream to `length` bytes. Pending buffered output is flushed first.
bool truncate_stream(std::FILE* f, std::uint64_t length);

}  // namespace bf
