// The one shape of a failure of the operating system, for every layer that calls it.
#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace bf {

// A failure of the system (an open, a read, a write, a rename, a full disk): its error number and the reason
// printed for it. The reason is the system's text for the number (`strerror`'s on every system, so that a
// reason reads the same on Linux and Windows), or the tool's own words where the system gave no number (a file
// that is not a regular file, a name already written by this run); `code` is then 0.
struct SystemError {
    int code = 0;
    std::string reason;
};

// What a call that can fail returns: nothing when it worked, else its failure. A call that also makes something
// hands that back through a parameter.
using SystemFailure = std::optional<SystemError>;

// The failure for the error number `code`, with the system's text for it.
SystemError system_error(int code);

// A failure in the tool's own words, with no error number behind it.
SystemError system_error(std::string reason);

// The failure a call of the standard library reported: its number and the library's text for it.
SystemError system_error(const std::error_code& ec);

}  // namespace bf
