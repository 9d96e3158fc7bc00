/*
 * Looks a variable up with getenv; one set to nothing gives an empty string, not none.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace bf {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace bf
