// The buffered text sink: what reaches the stream, and that a lost block is never reported as success.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

#include "run/text_sink.hpp"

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
        {"\x20~\xa0\xff", "\x20~\xa0\xff"},  // space, tilde and bytes above 159 are kept
        // C1 controls: bytes 80 to 9F outside a sequence, and the sequences of U+0080 to U+009F.
        {"\x9b[2J", "\\x9b[2J"},
        {"\x80\x9f", "\\x80\\x9f"},
        {"\xc2\x9b[31m", "\\xc2\\x9b[31m"},
        {"\xc2\x80|\xc2\x9f|\xc2\xa0", "\\xc2\\x80|\\xc2\\x9f|\xc2\xa0"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf"},
        // Not well-formed: an overlong form, a surrogate, past U+10FFFF, a sequence cut short.
        {"\xe0\x82\x9b", "\xe0\\x82\\x9b"},
        {"\xc1\x9b", "\xc1\\x9b"},
        {"\xed\xa0\x80", "\xed\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
        {"\xe2\x82", "\xe2\\x82"},
        {"\xe2\x82x\xc2", "\xe2\\x82x\xc2"},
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

// The report's numbers are the same bytes on every system: printf's in the C locale, with a NaN's sign kept.
TEST(TextSink, NumbersAreWrittenAlikeEverywhere) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::tuple<double, int, std::string> rows[] = {
        {0.0, 2, "0.00"},
        {-0.0, 2, "-0.00"},
        {0.125, 2, "0.12"},  // an exact half goes to the even digit
        {0.375, 2, "0.38"},
        {1.005, 2, "1.00"},  // just below the half
        {-1.5, 6, "-1.500000"},
        {static_cast<double>(std::numeric_limits<float>::max()), 2, "340282346638528859811704183484516925440.00"},
        {static_cast<double>(std::numeric_limits<float>::denorm_min()), 6, "0.000000"},
        {nan, 2, "nan"},
        {-nan, 2, "-nan"},
        {static_cast<double>(std::bit_cast<float>(0xFFC00001u)), 6, "-nan"},
        {inf, 2, "inf"},
        {-inf, 6, "-inf"},
    };
    for (const auto& [value, decimals, text] : rows) EXPECT_EQ(bf::fixed_text(value, decimals).text, text);
#if !defined(_WIN32)
    // As the C library here writes every finite float and double, with the report's 2 and 6 decimals: the floats
    // of a model take a path of their own, other numbers the general one.
    std::uint64_t bits = 12345;
    for (int i = 0; i < 40000; ++i) {
        bits = bits * 6364136223846793005u + 1442695040888963407u;
        const double value = i % 2 ? std::bit_cast<double>(bits)
                                   : static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32)));
        if (!std::isfinite(value)) continue;
        for (int decimals : {2, 6}) {
            char printed[400];
            std::snprintf(printed, sizeof printed, "%.*f", decimals, value);
            ASSERT_STREQ(bf::fixed_text(value, decimals).text, printed) << decimals;
        }
    }
#endif
}

// A line put together from pieces reads as printf would write it, outside text escaped only on a terminal, whether
// the line is short enough to be put together apart or is written straight into the text.
TEST(TextSink, PiecesMakeTheLinePrintfWould) {
    const char* label = "label";                        // a piece known by its pointer alone
    std::string controls(100, '\x1b'), controls_shown;  // four times longer when escaped
    for (std::size_t i = 0; i < controls.size(); ++i) controls_shown += "\\x1b";
    const struct {
        const char* name;
        double fixed;
        std::string outside, shown_on_terminal;
    } lines[] = {
        {"short", -0.005, "ID\x1b\xc2\x9b", "ID\\x1b\\xc2\\x9b"},
        {"long by its number", -std::numeric_limits<double>::max(), "ID\x1b\xc2\x9b", "ID\\x1b\\xc2\\x9b"},
        {"long on a terminal by its outside text", 2.5, controls, controls_shown},
    };
    for (const auto& line : lines) {
        for (bool terminal : {false, true}) {
            SCOPED_TRACE(std::string(line.name) + (terminal ? " on a terminal" : ""));
            bf::TextSink sink;
            sink.terminal = terminal;
            sink.text = "before ";
            bf::sink_pieces(sink, "|", bf::OutsideText{line.outside}, " | ", std::int32_t{-2147483647 - 1}, "|->",
                            std::uint64_t{18446744073709551615u}, " ", bf::Fixed{-0.005, 2}, ";",
                            std::uint32_t{4294967295u}, label, std::int64_t{-1}, " ", bf::Fixed{line.fixed, 6}, "\n");
            char printed[1000];
            std::snprintf(printed, sizeof printed, "before |%s | %d|->%llu %.2f;%u%s%d %.6f\n",
                          (terminal ? line.shown_on_terminal : line.outside).c_str(), -2147483647 - 1,
                          18446744073709551615ull, -0.005, 4294967295u, label, -1, line.fixed);
            EXPECT_EQ(sink.text, printed);
        }
    }
    bf::TextSink quiet;
    quiet.discard = true;
    bf::sink_pieces(quiet, "dropped ", 1);
    EXPECT_EQ(quiet.text, "");
}

// A long text shown piece by piece is shown as it would be whole, wherever the pieces end.
TEST(TextSink, OutsideTextInPiecesIsJudgedWhole) {
    const std::string whole = "a\xc2\x9b\xe2\x82\xac\xf0\x9d\x84\x9e\x9b\xc3\xa9\xe2\x82";
    for (bool terminal : {false, true}) {
        bf::TextSink expected;
        expected.terminal = terminal;
        bf::sink_outside(expected, whole);
        for (std::size_t first = 0; first <= whole.size(); ++first) {
            for (std::size_t second = first; second <= whole.size(); ++second) {
                bf::TextSink sink;
                sink.terminal = terminal;
                std::string held;
                bf::sink_outside_piece(sink, held, std::string_view(whole).substr(0, first));
                bf::sink_outside_piece(sink, held, std::string_view(whole).substr(first, second - first));
                bf::sink_outside_piece(sink, held, std::string_view(whole).substr(second));
                bf::sink_outside(sink, held);
                EXPECT_EQ(sink.text, expected.text) << terminal << " pieces end at " << first << " and " << second;
            }
        }
    }
}

// Reasons come one line each, a reason the system did not give makes none, and a lost report names the first
// failure's reason once.
TEST(TextSink, ReasonsAreOneLineEachAndALostReportNamesItsFirstFailure) {
    bf::TextSink sink;
    bf::sink_os_error(sink, "a.pof", bf::system_error(ENOENT));
    bf::sink_os_error(sink, "b.pof", bf::SystemError{});
    bf::sink_os_error(sink, "c.pof", bf::SystemFailure{});
    EXPECT_EQ(sink.errors, "brickfitter: a.pof: " + std::string(std::strerror(ENOENT)) + "\n");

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
