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
