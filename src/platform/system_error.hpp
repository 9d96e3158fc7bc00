// The failures of the operating system as the platform makes them.
#pragma once

#include <string>
#include <system_error>

#include "base/system_error.hpp"

namespace bf {

// The failure for the error number `code`, with the system's text for it.
SystemError system_error(int code);

// A failure in the tool's own words, with no error number behind it.
SystemError system_error(std::string reason);

// The failure a call of the standard library reported: its number and the library's text for it.
SystemError system_error(const std::error_code& ec);

}  // namespace bf
