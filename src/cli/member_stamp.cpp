/*
 * Tells which operations stamp archive members and turns the variable's text into a 32-bit stamp.
 */
#include "cli/member_stamp.hpp"

namespace bf {

bool stamps_members(Operation operation) {
    return operation == Operation::align_vp || operation == Operation::align_mod || operation == Operation::bare;
}

std::optional<std::uint32_t> member_stamp(const std::optional<std::string>& value, std::uint32_t now) {
    if (!value || value->empty()) return now;
    std::uint64_t seconds = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit product cannot wrap: 4294967296 is refused at its
        // last digit.
        if (seconds > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(seconds);
}

}  // namespace bf
