// What a refused model looks like: a damage naming what is wrong, no output, and no closing line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pof/damage.hpp"
#include "support/pass_runner.hpp"

inline void expect_refused(const bft::Aligned& out, const std::string& description) {
    ASSERT_TRUE(out.damage);
    EXPECT_EQ(bf::describe_damage(*out.damage), description);
    EXPECT_TRUE(out.bytes.empty());
    EXPECT_EQ(out.text.find("FINISHED"), std::string::npos);
}
