// The calls of the system the atomic writes of files.cpp make, the same on every system; one implementation per
// system (posix/files.cpp, windows/files.cpp). A call that fails leaves errno set, unless it says otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/streams.hpp"
#include "platform/system_error.hpp"

namespace bf::os {

// The process's number, which no other running process has.
long process_number();

// A new file as the system holds it, before it is a stream: its descriptor, or its handle on Windows; -1 for none.
using NewFile = std::intptr_t;

// A file that must not exist yet, created for writing by the system's own call alone: a noted temporary is created
// while an interrupted run's handler may be waiting on another thread that it stopped inside the C library, so the
// creation takes none of the library's locks (no memory, no stream). An existing file (or a link planted under
// that name) is never written through. -1, with errno set, on failure.
NewFile create_new(const std::filesystem::path& path);

// The new file as a stream, unbuffered: appends are whole pieces of a megabyte or a whole small model, each goes
// to the file in one write. None, the file closed and errno set, when it cannot be one.
FilePtr stream_of_new(NewFile file);

// A device or a pipe, opened for writing from its start, unbuffered.
FilePtr open_special(const std::filesystem::path& path);

// Whether this process may write the existing file.
bool may_write(const std::filesystem::path& path);

// Gives the new file behind `f` the owner of the file `path`, where the process may.
void keep_owner(std::FILE* f, const std::filesystem::path& path);

// What `target` is, links followed, as the system tells it.
std::filesystem::file_status status_of(const std::filesystem::path& target, std::error_code& ec);

// A new file in `folder` that has no name yet, where the system can make one; none otherwise.
FilePtr create_unnamed(const std::filesystem::path& folder);

// Gives the unnamed file `name`; false when the name is taken (EEXIST) or cannot be made. By the system's calls
// alone, as create_new: it is a noted creation too.
bool give_name(std::FILE* f, const std::filesystem::path& name);

// Renames `from` over `to`, which may exist.
SystemFailure rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace bf::os
