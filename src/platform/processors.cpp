/*
 * Turns the text of a quota and its period into a processor count: the text is split at its first
 * blank, and both halves must be whole numbers.
 */
#include "platform/processors.hpp"

#include <charconv>
#include <cstdint>

namespace bf {

namespace {

std::string_view trimmed(std::string_view text) {
    const char* blank = " \t\r\n";
    std::size_t first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Characters left over fail as well, so "max" and "100x" both give none.
    if (fault != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<unsigned> quota_processors(std::string_view quota_and_period) {
    std::string_view text = trimmed(quota_and_period);
    std::size_t space = text.find_first_of(" \t\r\n");
    if (space == std::string_view::npos) return std::nullopt;
    std::optional<std::int64_t> quota = whole_number(text.substr(0, space));
    std::optional<std::int64_t> period = whole_number(trimmed(text.substr(space + 1)));
    // A quota of -1 ends here as none, and a period of 0 never reaches the division.
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2.
    std::int64_t processors = (*quota + *period - 1) / *period;
    return static_cast<unsigned>(processors < 1 ? 1 : processors > 4096 ? 4096 : processors);
}

}  // namespace bf
