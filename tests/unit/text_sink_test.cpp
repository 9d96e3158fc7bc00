// The buffered text sink: what reaches the stream, and that a lost block is never reported as success.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/text_sink.hpp"

TEST(TextSink, CollectsFormattedTextOfAnyLength) {
    bf::TextSink sink;
    std::string long_text(2000, 'x');
    bf::sink_printf(sink, "%s|%d|%.2f\n", long_text.c_str(), -7, 1.5);
    bf::sink_write(sink, "tail");
    EXPECT_EQ(sink.text, long_text + "|-7|1.50\ntail");
    EXPECT_TRUE(bf::sink_flush(sink));  // no stream: the text stays for the caller
    EXPECT_EQ(sink.text, long_text + "|-7|1.50\ntail");
}

TEST(TextSink, AFailedAutomaticFlushFailsTheLastFlush) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full here";
    bf::TextSink sink;
    sink.stream = full;
    bf::sink_write(sink, std::string(1 << 17, 'a'));  // large enough to be flushed at once: the block is lost
    std::FILE* good = std::tmpfile();
    sink.stream = good;
    bf::sink_write(sink, "end\n");
    EXPECT_FALSE(bf::sink_flush(sink));  // the last block is written, yet the report as a whole is not
    std::rewind(good);
    char read_back[8] = {};
    EXPECT_EQ(std::fread(read_back, 1, sizeof read_back, good), 4u);
    EXPECT_EQ(std::string(read_back), "end\n");
    std::fclose(full);
    std::fclose(good);
}

TEST(TextSink, OutsideTextIsEscapedOnlyOnATerminal) {
    struct Case {
        std::string in;
        std::string on_terminal;
    };
    const Case cases[] = {
        {"plain name.pof", "plain name.pof"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"tab\tand\nnewline", "tab\tand\nnewline"},
        {"\x20~\x80\xff", "\x20~\x80\xff"},  // space, tilde and bytes above 127 are kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_terminal);
        for (bool terminal : {false, true}) {
            bf::TextSink sink;
            sink.terminal = terminal;
            const std::string& expected = terminal ? c.on_terminal : c.in;
            EXPECT_EQ(bf::outside_text(sink, c.in), expected);
            bf::sink_outside(sink, c.in);
            EXPECT_EQ(sink.text, expected);
        }
    }
}

// Reasons come one line each, a reason the system did not give makes none, and a lost report names the first
// failure's reason once.
TEST(TextSink, ReasonsAreOneLineEachAndALostReportNamesItsFirstFailure) {
    bf::TextSink sink;
    bf::sink_os_error(sink, "a.pof", "No such file or directory");
    bf::sink_os_error(sink, "b.pof", "");
    EXPECT_EQ(sink.errors, "brickfitter: a.pof: No such file or directory\n");

    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full here";
    bf::TextSink lost;
    lost.stream = full;
    for (int i = 0; i < 2; ++i) {
        bf::sink_write(lost, "lost\n");
        EXPECT_FALSE(bf::sink_flush(lost));
    }
    bf::report_lost_output(lost);
    EXPECT_EQ(lost.errors, "brickfitter: standard output: No space left on device\n");
    std::fclose(full);
}
