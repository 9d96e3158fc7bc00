#include <gtest/gtest.h>

#include "cli/member_stamp.hpp"

// SOURCE_DATE_EPOCH as the forms that stamp members take it: digits alone, within 32 bits, else refused; unset or
// empty means the time of the run.
TEST(MemberStamp, DigitsWithinThirtyTwoBitsOrTheTimeOfTheRun) {
    constexpr std::uint32_t now = 1700000000;
    struct Case {
        std::optional<std::string> value;
        std::optional<std::uint32_t> stamp;
    };
    const Case cases[] = {
        {std::nullopt, now},
        {"", now},
        {"0", 0},
        {"1234567890", 1234567890},
        {"4294967295", 4294967295u},
        {"007", 7},
        {"00000000004294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1\n", std::nullopt},
        {"1.5", std::nullopt},
        {"1e9", std::nullopt},
        {"0x10", std::nullopt},
        {"\xef\xbc\x91", std::nullopt},  // a full-width digit one
        {"now", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bf::member_stamp(c.value, now), c.stamp) << (c.value ? "\"" + *c.value + "\"" : "unset");
}
