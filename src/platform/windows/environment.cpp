/*
 * Reads a variable from the wide environment and returns it as UTF-8, or nullopt when it is not
 * set.
 */
#include "platform/environment.hpp"

#include <cstdlib>

#include "platform/windows/wide_text.hpp"

namespace bf {

std::optional<std::string> environment_variable(const char* name) {
    const wchar_t* value = _wgetenv(windows::widen(name).c_str());
    if (!value) return std::nullopt;
    return windows::narrow(value);
}

}  // namespace bf
