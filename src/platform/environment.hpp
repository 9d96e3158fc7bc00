// The process's environment, read as UTF-8 text.
#pragma once

#include <optional>
#include <string>

namespace bf {

// The value of the variable `name`, or none when it is not set. On Windows read as UTF-16, never through the
// code page.
std::optional<std::string> environment_variable(const char* name);

}  // namespace bf
