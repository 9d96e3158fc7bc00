#include <gtest/gtest.h>

#include "cli/launch.hpp"

TEST(Launch, OnlyARunWithoutWordsOnAConsoleOfItsOwnWaitsForAKey) {
    struct Case {
        std::size_t words;
        unsigned long console_processes;
        bool waits;
    };
    const Case cases[] = {
        {0, 1, true},   // a double click: the console closes with the process
        {0, 2, false},  // typed in a shell, which shares the console
        {0, 0, false},  // no console at all
        {1, 1, false},  // a command to run
        {5, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bf::waits_for_key_at_end(c.words, c.console_processes), c.waits)
            << c.words << " words, " << c.console_processes << " console processes";
}

TEST(Launch, TheBareFormWaitsForAKeyOnlyOnAConsoleOfItsOwn) {
    EXPECT_TRUE(bf::bare_form_waits_for_key(1));   // a drop on the program
    EXPECT_FALSE(bf::bare_form_waits_for_key(2));  // typed in a shell
    EXPECT_FALSE(bf::bare_form_waits_for_key(0));  // no console, or a system that keeps no count
}
