// Absolute positioning, length and truncation of open binary streams, with 64-bit offsets on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/system_error.hpp"

namespace bf {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// An open stream, closed when it goes out of scope.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for binary reading, unbuffered: every read is of a whole block, which then goes straight into the
// caller's memory instead of through a second buffer. Only a regular file is taken: a folder, a pipe, a device or
// a socket is refused at once, never waited on. `file` gets the stream when it opens.
SystemFailure open_for_reading(const std::filesystem::path& path, FilePtr& file);

bool seek_stream(std::FILE* f, std::uint64_t offset);

// The stream's length in bytes; the position afterwards is unspecified.
std::optional<std::uint64_t> stream_length(std::FILE* f);

// Writes `first` and then `second` at `offset` of the file behind an unbuffered stream, in one system call where the
// system offers one (and as many more as a short write needs). The stream's position is unspecified afterwards.
bool write_stream_at(std::FILE* f, std::uint64_t offset, std::span<const std::uint8_t> first,
                     std::span<const std::uint8_t> second = {});

// Writes the parts one after another at the position of an unbuffered stream, in as few system calls as the
// system allows (one, where it offers a gathering write). The bytes written: all of them, or, with errno set, those
// before the write that failed.
std::uint64_t write_stream_parts(std::FILE* f, std::span<const std::span<const std::uint8_t>> parts);

// Reserves the disk blocks of the first `size` bytes of the new, empty file behind the stream, where the system
// offers it and `size` is a megabyte or more: written into, they need no allocation page by page, which makes a
// write of hundreds of megabytes about a third quicker. The file's length becomes `size`, so that the space it
// holds always shows in its length, also when a killed run leaves it behind; cutting it to what was written
// (truncate_stream) gives back the rest. A hint: false when nothing was reserved, and the file is left empty.
bool reserve_stream_blocks(std::FILE* f, std::uint64_t size);

// Cuts the file behind the stream to `length` bytes. Pending buffered output is flushed first.
bool truncate_stream(std::FILE* f, std::uint64_t length);

}  // namespace bf
