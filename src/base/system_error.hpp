// The one shape of a failure of the operating system, for every layer: those that call the system and those that
// only hand its failures on (a source of bytes that could not be read).
#pragma once

#include <optional>
#include <string>

namespace bf {

// A failure of the system (an open, a read, a write, a rename, a full disk): its error number and the reason
// printed for it. The reason is the system's text for the number (`strerror`'s on every system, so that a
// reason reads the same on Linux and Windows), or the tool's own words where the system gave no number (a file
// that is not a regular file, a name already written by this run, a file cut short while it was read); `code` is
// then 0.
struct SystemError {
    int code = 0;
    std::string reason;
};

// What a call that can fail returns: nothing when it worked, else its failure. A call that also makes something
// hands that back through a parameter.
using SystemFailure = std::optional<SystemError>;

}  // namespace bf
