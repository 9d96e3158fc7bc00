#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <thread>

#include "platform/processors.hpp"

namespace bf {
namespace {

TEST(Processors, AQuotaIsItsPeriodsRoundedUp) {
    struct Case {
        std::string_view text;
        std::optional<unsigned> processors;
    };
    const Case cases[] = {
        {"200000 100000\n", 2u},         // cpu.max of a group held to two processors
        {"150000 100000", 2u},           // a part of a processor is a whole worker
        {"50000 100000", 1u},            // less than one is one
        {"max 100000\n", std::nullopt},  // no quota
        {"-1 100000", std::nullopt},     // the older hierarchy's "no quota"
        {"400000\n 100000\n", 4u},       // the older hierarchy's two files joined
        {"", std::nullopt},              // no such file
        {" 100000", std::nullopt},
        {"abc 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"100000 10x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(quota_processors(c.text), c.processors) << c.text;
}

TEST(Processors, AtLeastOneAndNoMoreThanTheMachineHas) {
    unsigned usable = usable_processors();
    EXPECT_GE(usable, 1u);
    if (unsigned machine = std::thread::hardware_concurrency(); machine != 0) {
        EXPECT_LE(usable, machine);
    }
}

}  // namespace
}  // namespace bf
