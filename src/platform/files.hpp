// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/buffer.hpp"
#include "platform/streams.hpp"
#include "platform/system_error.hpp"

namespace bf {

// A file read a piece at a time by a pass that walks it from the front, so that a large model needs memory for
// one piece (or its largest chunk) rather than its whole size, and the memory is reused by the next model.
struct FileWindow {
    FilePtr file;                              // the file the window opened, if any
    std::FILE* stream = nullptr;               // what it reads: `file`, or an archive the caller holds open
    std::uint64_t base = 0;                    // the stream offset of the window's offset 0
    std::uint64_t size = 0;                    // the file's length when it was opened, or the member's
    GrowingBuffer* buffer = nullptr;           // holds the piece read last
    std::uint64_t start = 0;                   // the file offset of `bytes`
    std::span<const std::uint8_t> bytes;       // the piece read last
    std::size_t piece = std::size_t{1} << 20;  // the least read at a time, unless the file ends first
    SystemFailure failure;                     // why the last read failed
};

// Opens `path` and takes its length; nothing is read yet. The failure when it cannot be opened; one whose length
// cannot be had for no reason the system gives has an empty reason.
SystemFailure open_file_window(const std::filesystem::path& path, GrowingBuffer& buffer, FileWindow& window);

// A window over the `size` bytes of an open stream from `base`: an archive member, read a piece at a time like
// a file. The stream stays open while the window is used and is read by it alone meanwhile.
void open_member_window(std::FILE* stream, std::uint64_t base, std::uint64_t size, GrowingBuffer& buffer,
                        FileWindow& window);

// The `size` bytes (at least 1) from `offset`, valid until the next call. Empty when they run past the length
// taken at the opening or cannot be read, as when the file was cut short meanwhile; `failure` then says why.
std::span<const std::uint8_t> read_file_window(FileWindow& window, std::uint64_t offset, std::size_t size);

// The `into.size()` bytes from `offset` read straight into `into`, the piece read last left as it was. False when
// they run past the length or cannot all be read; `failure` then says why, as for a read of the window.
bool read_file_window_into(FileWindow& window, std::uint64_t offset, std::span<std::uint8_t> into);

// What tells one file from every other: its volume and its number there.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t number = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names, links followed; none when there is no such file or it cannot be had.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// A whole-file write through a temporary file beside `target` that is renamed over `target` at the end, so that
// `target` holds either its old contents or all of the new ones, never a part. The bytes go to the temporary
// file as they come, and `target` changes only when the write is committed. After the first failure further
// appends do nothing, and the commit fails with that error.
//
// Where the target does not exist yet and the system allows it (Linux), the file has no name at all until the
// commit gives it the target's: the target's folder changes once instead of twice (which is what a run of many
// workers into one folder waits on), and a run killed in any way leaves nothing behind.
//
// A target that is a symbolic link is written through, also when it names no file yet: the file it names gets the
// new contents and the link stays a link. A target that exists and is not a regular file (a device, a pipe) is
// never renamed over: it is written straight into where that is allowed, and refused otherwise.
struct AtomicWrite {
    std::filesystem::path target;     // the file that gets the contents, links followed
    std::filesystem::path temporary;  // the temporary file's name, while it has one
    FilePtr file;
    bool straight = false;      // the target is a device or a pipe, written straight into
    bool unnamed = false;       // the file has no name yet: it gets the target's when it is committed
    SystemFailure error;        // the first failure, if any
    std::uint64_t written = 0;  // bytes appended so far
    bool reserved = false;      // the file was made `expected_size` long at the start
    int noted = -1;             // the temporary's note for an interrupted run, or -1
};

// What is done with a target that exists and is not a regular file.
enum class SpecialTarget {
    write_into,  // written straight into, as a copy does: a device, a pipe (a folder or a socket cannot be)
    refuse,      // refused: the contents must go to a regular file
};

// Creates the temporary file beside `target`, or opens a special target to be written into. Refused, with
// nothing created and the failure returned: a target the user may not write, a folder that allows no new file, a
// special target that cannot be opened or is to be refused. `expected_size`, when known, lets a large file have
// its disk blocks reserved at once instead of one by one as it is written; the file is cut to what was written on
// commit.
SystemFailure begin_atomic_write(const std::filesystem::path& target, AtomicWrite& write,
                                 std::uint64_t expected_size = 0, SpecialTarget special = SpecialTarget::write_into);
void append_atomic_write(AtomicWrite& write, std::span<const std::uint8_t> bytes);
// The same for bytes that lie in several places, in one system call where the system offers it. The bytes of
// this call that reached the file: all of them unless it failed.
std::uint64_t append_atomic_write_parts(AtomicWrite& write, std::span<const std::span<const std::uint8_t>> parts);
// Writes `bytes` again at `offset` of a temporary file, over what was appended there; the end stays where it is.
void rewrite_atomic_write_at(AtomicWrite& write, std::uint64_t offset, std::span<const std::uint8_t> bytes);
// Cuts a temporary file back to its first `length` bytes, taking back what was appended after them.
void cut_atomic_write(AtomicWrite& write, std::uint64_t length);
// Closes the temporary file and renames it over `target`; on failure removes it and leaves `target` untouched.
SystemFailure commit_atomic_write(AtomicWrite& write);
// Closes and removes the temporary file; `target` is untouched.
void abandon_atomic_write(AtomicWrite& write);

}  // namespace bf
