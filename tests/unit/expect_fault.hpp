// The verdict of a property check: "" when it holds, else what is wrong.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Expects the check to pass when `expected` is empty, and otherwise to fail with a message that contains it.
inline void expect_fault(const std::string& fault, const std::string& expected) {
    if (expected.empty()) {
        EXPECT_EQ(fault, "");
    } else {
        EXPECT_NE(fault.find(expected), std::string::npos) << fault;
    }
}
