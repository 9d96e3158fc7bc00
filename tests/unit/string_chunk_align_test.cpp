// The alignment routines of the string-bearing chunks: output bytes, notices, and that an aligned chunk is left
// as it is.
#include <gtest/gtest.h>

#include <climits>

#include "builders/string_chunk_builder.hpp"
#include "support/pass_runner.hpp"

using bft::counted;
using bft::dock;
using bft::Form;
using bft::glow_bank;
using bft::Model;
using bft::path;
using bft::Payload;
using bft::records;
using bft::special_point;
using bft::texture;
using bft::thruster;

namespace {

std::string times(int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
}

// A notice is expected once per padded texture name, thruster, glow bank or dock, but once per
// padded string for special points and paths, whose records hold two strings each.
const std::string fuel = "FUEL DATA ALIGNED.\n";
const std::string glow = "GLOW DATA ALIGNED.\n";
const std::string txtr = "TXRT DATA ALIGNED.\n";
const std::string spcl = "SPCL DATA ALIGNED.\n";
const std::string dock_notice = "DOCK DATA ALIGNED.\n";
const std::string path_notice = "PATH DATA ALIGNED.\n";

// Passed to the record builders to get the expected form of a record: the string filled with zeros
// to a multiple of 4 and its stored length raised to match. Some cases write that form out by
// hand, as with length 8, abcde and 3 zeros.
const Form padded = Form::padded;

struct AlignCase {
    const char* name;
    const char* id;
    Payload in;
    Payload expected;
    std::string notices;
};

// Runs one payload through the pass as the only chunk of a model and checks bytes, text and a
// second pass. Version 2117 is expected to become 2200 even when the payload needs no change, as
// with a count of 0. A failed ASSERT leaves only this function, so the caller still goes on to its
// next case.
void expect_aligned_as(const AlignCase& c, std::int32_t version) {
    SCOPED_TRACE(c.name);
    auto in = Model(version).chunk(c.id, c.in).image();
    auto expected = Model(version == 2117 ? 2200 : version).chunk(c.id, c.expected).image();
    auto out = bft::align(in);
    ASSERT_FALSE(out.damage) << bf::describe_damage(*out.damage);
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(out.text, bft::pass_lines(version, in.size(), expected.size(), c.notices));

    // What the pass wrote is aligned: a second pass changes nothing and prints no notice.
    auto again = bft::align(out.bytes);
    EXPECT_EQ(again.bytes, out.bytes);
    EXPECT_EQ(again.text, bft::pass_lines(version == 2117 ? 2200 : version, expected.size(), expected.size()));
}

}  // namespace

TEST(StringChunkAlign, Textures) {
    // The stored length counts the padding, so a name of 5 is written with length 8, while lengths
    // that are multiples of 4, including 0, stay without a notice. A count of 0 or less means no
    // records, and the count itself is kept as it was. The name with a zero byte inside needs an
    // explicit length of 3, because a plain literal would end at that zero.
    const AlignCase cases[] = {
        {"name of 5 gets 3 zeros", "TXTR", Payload().i32(1).str("abcde"),
         Payload().i32(1).i32(8).text("abcde").zeros(3), txtr},
        {"lengths 0, 4 and 8 stay", "TXTR", records({texture(""), texture("abcd"), texture("abcdefgh")}),
         records({texture(""), texture("abcd"), texture("abcdefgh")}), ""},
        {"lengths 1, 2 and 3 become 4", "TXTR", records({texture("a"), texture("ab"), texture("abc")}),
         Payload().i32(3).i32(4).text("a").zeros(3).i32(4).text("ab").zeros(2).i32(4).text("abc").zeros(1),
         times(3, txtr)},
        {"count 0 is the count alone", "TXTR", Payload().i32(0), Payload().i32(0), ""},
        {"negative count walks nothing", "TXTR", Payload().i32(-3), Payload().i32(-3), ""},
        {"zero bytes inside a name are kept", "TXTR", records({texture(std::string_view("a\0b", 3)), texture("xyzzy")}),
         records({texture(std::string_view("a\0b", 3), padded), texture("xyzzy", padded)}), times(2, txtr)},
    };
    for (const auto& c : cases) expect_aligned_as(c, 2200);
}

TEST(StringChunkAlign, TextureOfFiveGrowsTheOutputBy24) {
    // The payload grows from 4 + 4 + 5 = 13 to 16 bytes, so the chunk with its 8-byte header takes
    // 24.
    auto in = Model(2200).chunk("TXTR", Payload().i32(1).str("abcde")).image();
    ASSERT_EQ(in.size(), 8u + 8u + 13u);
    auto out = bft::align(in);
    EXPECT_EQ(out.bytes.size(), 8u + 24u);
}

TEST(StringChunkAlign, Thrusters) {
    // A record holds the glow count, the string and then 28 bytes per glow. The pass must step
    // over the glows to find the next record, which is why one case has glows before a second
    // thruster and another has the misaligned string in the second. Both versions run because the
    // FUEL layout depends on the version.
    const AlignCase cases[] = {
        {"two thrusters, the first with glows", "FUEL", records({thruster("abcde", 2), thruster("12345678", 1)}),
         records({thruster("abcde", 2, padded), thruster("12345678", 1)}), fuel},
        {"glow count 0 and a misaligned second", "FUEL", records({thruster("", 0), thruster("$engine", 3)}),
         records({thruster("", 0), thruster("$engine", 3, padded)}), fuel},
        {"count 0", "FUEL", Payload().i32(0), Payload().i32(0), ""},
    };
    for (const auto& c : cases) {
        expect_aligned_as(c, 2117);
        expect_aligned_as(c, 2200);
    }
}

TEST(StringChunkAlign, FuelOfOldModelsGetsBasicAlignment) {
    // Below version 2117 the records are not walked: the name keeps its length of 5 and the chunk
    // as a whole gets 3 zeros at its end, from 45 to 48 bytes.
    auto payload = records({thruster("abcde", 1)});  // 4 + 4 + 4 + 5 + 28 = 45 bytes
    auto in = Model(2116).chunk("FUEL", payload).image();
    auto out = bft::align(in);
    auto expected = Model(2116).chunk("FUEL", Payload().append(payload).zeros(3)).image();
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(out.text, bft::pass_lines(2116, in.size(), expected.size(),
                                        "FUEL CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"));
}

TEST(StringChunkAlign, GlowBanks) {
    // Six values and the point count come before the property string, and the points follow it.
    // The first bank uses six different values, so swapped fields would show. In the third case
    // the two points of the first bank must be stepped over, or the string of the second would be
    // looked for in the wrong place.
    const AlignCase cases[] = {
        {"three unaligned properties", "GLOW",
         records(
             {glow_bank({1, 2, 3, 4, 5, 6}, "a", 1), glow_bank({}, "abcdefg", 0), glow_bank({.type = 1}, "xyzzy", 3)}),
         records({glow_bank({1, 2, 3, 4, 5, 6}, "a", 1, padded), glow_bank({}, "abcdefg", 0, padded),
                  glow_bank({.type = 1}, "xyzzy", 3, padded)}),
         times(3, glow)},
        {"no glow points, aligned", "GLOW", records({glow_bank({.on_time = 100, .off_time = 200}, "abcd", 0)}),
         records({glow_bank({.on_time = 100, .off_time = 200}, "abcd", 0)}), ""},
        {"points of the first bank before a padded second", "GLOW",
         records({glow_bank({}, "$glow", 2), glow_bank({}, "ab", 0)}),
         records({glow_bank({}, "$glow", 2, padded), glow_bank({}, "ab", 0, padded)}), times(2, glow)},
        {"count 0", "GLOW", Payload().i32(0), Payload().i32(0), ""},
    };
    for (const auto& c : cases) expect_aligned_as(c, 2200);
}

TEST(StringChunkAlign, SpecialPoints) {
    // Name and properties are padded and reported separately. In the case with several points the
    // lengths 15, 18, 7 and 2 become 16, 20, 8 and 4, which makes four notices, while the 8-byte
    // name and the empty properties stay.
    const AlignCase cases[] = {
        {"name of 6, properties of 4", "SPCL", Payload().i32(1).str("$name1").str("prop").f32s({1, 2, 3, 4}),
         Payload().i32(1).i32(8).text("$name1").zeros(2).str("prop").f32s({1, 2, 3, 4}), spcl},
        {"name and properties of 3", "SPCL", records({special_point("abc", "xyz", {0.5f, -1, 2, 9})}),
         Payload().i32(1).i32(4).text("abc").zeros(1).i32(4).text("xyz").zeros(1).f32s({0.5f, -1, 2, 9}),
         times(2, spcl)},
        {"several points", "SPCL",
         records({special_point("$communications", "$special=subsystem", {0, -2.5f, 13, 2.5f}),
                  special_point("$weapons", "", {1, 1, 1, 1}), special_point("$engine", "$x", {0, 0, 0, 3})}),
         records({special_point("$communications", "$special=subsystem", {0, -2.5f, 13, 2.5f}, padded),
                  special_point("$weapons", "", {1, 1, 1, 1}), special_point("$engine", "$x", {0, 0, 0, 3}, padded)}),
         times(4, spcl)},
        {"count 0", "SPCL", Payload().i32(0), Payload().i32(0), ""},
    };
    for (const auto& c : cases) expect_aligned_as(c, 2200);
    // The first case grows its chunk by exactly the 2 pad bytes of the name.
    EXPECT_EQ(cases[0].expected.size(), cases[0].in.size() + 2);
}

TEST(StringChunkAlign, Docks) {
    // The points differ in their values, so a lost or reordered one shows. Only the string in
    // front needs padding: 10 bytes become 12 and 19 become 20, and the spline paths and points
    // behind it move along unchanged.
    const bft::DockPointValues p1{1, 2, 3, 0, 0, 1}, p2{-1, 0.5f, 2, 0, 1, 0}, p3{4, 5, 6, 1, 0, 0};
    const AlignCase cases[] = {
        {"no spline paths, no points", "DOCK", records({dock("abcde", 0, {})}),
         Payload().i32(1).i32(8).text("abcde").zeros(3).i32(0).i32(0), dock_notice},
        {"2 spline paths and 3 points", "DOCK", records({dock("$name=dock", 2, {p1, p2, p3})}),
         records({dock("$name=dock", 2, {p1, p2, p3}, padded)}), dock_notice},
        {"two docks, the second padded", "DOCK",
         records({dock("abcd", 1, {p1, p2}), dock("$name=rearming dock", 3, {p3})}),
         records({dock("abcd", 1, {p1, p2}), dock("$name=rearming dock", 3, {p3}, padded)}), dock_notice},
        {"count 0", "DOCK", Payload().i32(0), Payload().i32(0), ""},
    };
    for (const auto& c : cases) expect_aligned_as(c, 2200);
}

TEST(StringChunkAlign, Paths) {
    // A vertex has no fixed size: four floats and a turret count, then 4 bytes per turret, with
    // the count 0 when the fifth value is left out. The second path can be found only by walking
    // the three turrets of the first. Its strings of 3 and 5 bytes become 4 and 8, hence two
    // notices.
    const AlignCase cases[] = {
        {"vertices with 0 and 2 turrets", "PATH",
         records({path("$path01", "$dock01-01", {{0, -50, -1.9f, 50}, {0, -25, -1.9f, 25, 2}})}),
         records({path("$path01", "$dock01-01", {{0, -50, -1.9f, 50}, {0, -25, -1.9f, 25, 2}}, padded)}),
         times(2, path_notice)},
        {"no vertices", "PATH", records({path("abcd", "", {})}), records({path("abcd", "", {})}), ""},
        {"turrets of the first path before a padded second", "PATH",
         records({path("$p1a", "", {{1, 2, 3, 4, 3}}), path("$p2", "$dock", {{5, 6, 7, 8}})}),
         records({path("$p1a", "", {{1, 2, 3, 4, 3}}), path("$p2", "$dock", {{5, 6, 7, 8}}, padded)}),
         times(2, path_notice)},
        {"count 0", "PATH", Payload().i32(0), Payload().i32(0), ""},
    };
    for (const auto& c : cases) expect_aligned_as(c, 2200);
}

TEST(StringChunkAlign, BytesBehindTheLastRecordAreCarriedOverAndPadded) {
    // Padding added for the tail prints no notice of its own. In the first case the records end at
    // 16 bytes, the tail makes it 19 and one zero follows, yet only the texture is reported; in
    // the last, 9 bytes become 12 without any line.
    const AlignCase cases[] = {
        {"three bytes behind a texture", "TXTR", Payload().i32(1).str("abcde").text("xyz"),
         Payload().i32(1).i32(8).text("abcde").zeros(3).text("xyz").zeros(1), txtr},
        {"four bytes behind a dock", "DOCK", records({dock("abcd", 0, {})}).text("tail"),
         records({dock("abcd", 0, {})}).text("tail"), ""},
        {"a negative count keeps the whole payload", "PATH", Payload().i32(-1).text("12345"),
         Payload().i32(-1).text("12345").zeros(3), ""},
    };
    for (const auto& c : cases) expect_aligned_as(c, 2200);
}

TEST(StringChunkAlign, AllSixInOneModelAreFramedOneAfterAnother) {
    // Each of the six chunks grows, so a wrong size in one would shift those behind it. The
    // aligned HDR2 chunk at the end adds no notice and shows that framing still holds there. PATH
    // gives two notices for its strings of 1 and 2 bytes, SPCL one because abcd already fits.
    auto in = Model(2117)
                  .chunk("TXTR", records({texture("abcde")}).text("zz"))
                  .chunk("FUEL", records({thruster("xyz", 1)}))
                  .chunk("GLOW", records({glow_bank({}, "g", 1)}))
                  .chunk("SPCL", records({special_point("s", "abcd", {1, 2, 3, 4})}))
                  .chunk("DOCK", records({dock("d", 1, {{1, 2, 3, 4, 5, 6}})}))
                  .chunk("PATH", records({path("p", "pp", {{1, 2, 3, 4, 1}})}))
                  .chunk("HDR2", Payload().zeros(4))
                  .image();
    auto expected = Model(2200)
                        .chunk("TXTR", records({texture("abcde", padded)}).text("zz").zeros(2))
                        .chunk("FUEL", records({thruster("xyz", 1, padded)}))
                        .chunk("GLOW", records({glow_bank({}, "g", 1, padded)}))
                        .chunk("SPCL", records({special_point("s", "abcd", {1, 2, 3, 4}, padded)}))
                        .chunk("DOCK", records({dock("d", 1, {{1, 2, 3, 4, 5, 6}}, padded)}))
                        .chunk("PATH", records({path("p", "pp", {{1, 2, 3, 4, 1}}, padded)}))
                        .chunk("HDR2", Payload().zeros(4))
                        .image();
    auto out = bft::align(in);
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(out.text, bft::pass_lines(2117, in.size(), expected.size(),
                                        txtr + fuel + glow + spcl + dock_notice + path_notice + path_notice));
}
