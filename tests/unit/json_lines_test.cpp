/*
 * Pins the exact text of the JSON lines, from single strings up to whole records. Strings are
 * checked with chosen byte sequences and then with random ones, which are decoded again and
 * compared with their source. The record tests compare complete lines, so key order, spacing and
 * the final newline are part of what they fix.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "cli/json_lines.hpp"

namespace bf {
namespace {

std::string json_of(std::string_view bytes) {
    std::string out;
    append_json_string(out, bytes);
    return out;
}

TEST(JsonLines, StringsAreEscapedAsJsonRequiresAndBadBytesAsSurrogates) {
    struct Case {
        std::string_view bytes;
        std::string_view json;
    };
    const Case cases[] = {
        {"fighter.pof", "\"fighter.pof\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string_view("\x00\x1f\n\x7f", 4), "\"\\u0000\\u001f\\u000a\\u007f\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},  // é € and an emoji
        {"\xc2\x9b", "\"\xc2\x9b\""},  // a C1 code point is well-formed UTF-8: JSON takes it
        {"a\xff"
         "b",
         "\"a\\udcffb\""},                                         // a byte no sequence starts with
        {"\x80", "\"\\udc80\""},                                   // a lone continuation byte
        {"\xc0\x80", "\"\\udcc0\\udc80\""},                        // an overlong NUL
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},             // a surrogate written as UTF-8
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
        {"\xe2\x82", "\"\\udce2\\udc82\""},                        // a sequence cut short by the end
        {"\xe2\x82"
         "a",
         "\"\\udce2\\udc82a\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_of(c.bytes), c.json) << c.json;
}

// The bytes a JSON string of ours stands for, read back as a program using the surrogate escape reads a name.
std::string bytes_back(std::string_view json) {
    std::string bytes;
    // Starts behind the opening quote and stops before the closing one.
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        if (json[i] != '\\') {
            bytes += json[i];
            continue;
        }
        char kind = json[++i];
        if (kind != 'u') {
            bytes += kind;
            continue;
        }
        unsigned code = static_cast<unsigned>(std::stoul(std::string(json.substr(i + 1, 4)), nullptr, 16));
        i += 4;
        // Undoes the escape: 0xDCFF gives back 0xFF, while a control character such as 0x000A
        // stands for itself.
        bytes += static_cast<char>(code >= 0xDC80 ? code - 0xDC00 : code);
    }
    return bytes;
}

bool plain_json_text(std::string_view json) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative and be taken
    // for a control byte.
    for (char c : json)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return json.front() == '"' && json.back() == '"';
}

TEST(JsonLines, AnyBytesGiveAStringThatStandsForThemAndHoldsNoControlByte) {
    // The fixed seed gives the same 2000 strings on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 24, '\0');
        // A quarter of the bytes is drawn from 0x80 up and the rest from the full range, so about
        // five in eight are high bytes, enough to form broken sequences often.
        for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? 0x80 + random() % 0x80 : random() % 0x100);
        std::string json = json_of(bytes);
        ASSERT_TRUE(plain_json_text(json)) << json;
        ASSERT_EQ(bytes_back(json), bytes) << json;
    }
}

TEST(JsonLines, ModelFailureAndSummaryLines) {
    // Fields left unset, such as the version and size after alignment, must come out as null and
    // not be dropped.
    JsonModel member;
    member.path = "mod/ships.vp";
    member.member = "data/models/fighter.pof";
    member.lz41 = true;
    member.verdict = "would_align";
    member.version_in = 2117;
    member.bytes_in = 5120;
    EXPECT_EQ(json_model_line(member),
              "{\"path\": \"mod/ships.vp\", \"member\": \"data/models/fighter.pof\", \"container\": \"lz41\", "
              "\"verdict\": \"would_align\", \"version\": [2117, null], \"bytes\": [5120, null], \"reason\": null}\n");
    // Without a member the line says null, and without lz41 the container is "plain".
    JsonModel broken;
    broken.path = "x.pof";
    broken.verdict = "damaged";
    broken.reason = "OHDR chunk at offset 8: size 9 runs past";
    EXPECT_EQ(json_model_line(broken),
              "{\"path\": \"x.pof\", \"member\": null, \"container\": \"plain\", \"verdict\": \"damaged\", "
              "\"version\": [null, null], \"bytes\": [null, null], \"reason\": \"OHDR chunk at offset 8: size 9 "
              "runs past\"}\n");
    EXPECT_EQ(
        json_failure_line("a.vp", "unreadable", "not a VP archive"),
        "{\"path\": \"a.vp\", \"member\": null, \"verdict\": \"unreadable\", \"reason\": \"not a VP archive\"}\n");
    // The counts appear in the order given, ahead of the byte totals; 0.25 seconds is written with
    // three decimals.
    const JsonCount counts[] = {{"models", 3}, {"written", 2}};
    EXPECT_EQ(
        json_summary_line(counts, 10, 12, 0.25),
        "{\"summary\": {\"models\": 3, \"written\": 2, \"bytes_in\": 10, \"bytes_out\": 12, \"seconds\": 0.250}}\n");
}

}  // namespace
}  // namespace bf
