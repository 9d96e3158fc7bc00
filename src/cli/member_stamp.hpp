// The time a run stamps on the archive members it aligns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command_line.hpp"

namespace bf {

// The variable that fixes the stamp, so that two runs over one input give the same bytes.
inline constexpr char epoch_variable[] = "SOURCE_DATE_EPOCH";

// Whether a form stamps the members it aligns, and so reads the variable; no other form does.
bool stamps_members(Operation operation);

// The stamp of a run from the variable's value: `now` when it is unset or empty, else its seconds since 1970,
// decimal digits alone (leading zeros too) from 0 to 4294967295. None for any other value: a sign, a space, a
// fraction, a larger number.
std::optional<std::uint32_t> member_stamp(const std::optional<std::string>& value, std::uint32_t now);

}  // namespace bf
