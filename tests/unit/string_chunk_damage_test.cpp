// Damaged string-bearing chunks: the alignment pass refuses the model, the report shows what it could read and
// names the damage. Nothing outside the declared payload is ever read.
#include <gtest/gtest.h>

#include <climits>

#include "builders/string_chunk_builder.hpp"
#include "support/pass_runner.hpp"
#include "unit/expect_refused.hpp"

using bft::Bytes;
using bft::dock;
using bft::Model;
using bft::Payload;

namespace {

// With a single chunk the payload starts at offset 16, the record count lies there and the first
// record at 20, which is the base for the offsets in the descriptions.
Bytes model_of(const char* id, const Payload& payload, std::int32_t version = 2118) {
    return Model(version).chunk(id, payload).image();
}

struct DamageCase {
    const char* name;
    Bytes image;
    std::string description;   // as the driver's damage line names it
    std::string report_lines;  // what the report could read before the damage
};

// Four zero bytes read as a string length give an empty name, which counts as aligned. Zero-filled
// TXTR payloads therefore yield one such line per 4 bytes.
const std::string empty_name = "********* TXTR TEXTURE LENGTH: 0 | NAME :  (Aligned)\n";

}  // namespace

TEST(StringChunkDamage, IsRefusedByAlignmentAndNamedByTheReport) {
    // Offsets name the field or list that could not be read. In the first case the count and four
    // empty names use 20 bytes, so the fifth length would lie at 16 + 20 = 36. For the negative
    // turret count, the strings end at 30, the vertex count takes 4 bytes and vertex 0 takes 20,
    // so the second turret count lies at 54 + 16 = 70. List sizes must be computed in more than 32
    // bits: 2147483647 points of 24 bytes are 51539607528. Records number from 1, vertices from 0.
    const DamageCase cases[] = {
        {"a count of 2^31 - 1 in a 20-byte chunk", model_of("TXTR", Payload().i32(INT_MAX).zeros(16)),
         "TXTR chunk at offset 36: record 5 of 2147483647: its name string length runs past the end of the payload",
         "********* TXTR TEXTURE NUMBER : 2147483647 \n" + empty_name + empty_name + empty_name + empty_name},
        {"no room for the count", model_of("TXTR", Payload().zeros(2)),
         "TXTR chunk at offset 16: its payload of 2 bytes has no room for the record count", ""},
        {"a negative string length", model_of("TXTR", Payload().i32(2).str("abcd").i32(-5)),
         "TXTR chunk at offset 28: record 2 of 2: its name string has a negative length (-5)",
         "********* TXTR TEXTURE NUMBER : 2 \n********* TXTR TEXTURE LENGTH: 4 | NAME : abcd (Aligned)\n"},
        {"a string that would run into the next chunk",
         Model(2118).chunk("TXTR", Payload().i32(1).i32(10)).chunk("HDR2", Payload().zeros(12)).image(),
         "TXTR chunk at offset 20: record 1 of 1: its name string of 10 bytes runs past the end of the payload",
         "********* TXTR TEXTURE NUMBER : 1 \n"},
        {"a negative glow count", model_of("FUEL", Payload().i32(1).i32(-1).str("ab")),
         "FUEL chunk at offset 20: record 1 of 1: its glow count is negative (-1)",
         "********* FUEL NUM THRUSTERS : 1 \n"},
        {"glow points past the end", model_of("FUEL", Payload().i32(1).i32(2).str("abcd").zeros(28), 2117),
         "FUEL chunk at offset 32: record 1 of 1: its list of 2 glow points (56 bytes) runs past the end of the "
         "payload",
         "********* FUEL NUM THRUSTERS : 1 \n"},
        {"a short bank block", model_of("GLOW", Payload().i32(1).zeros(20)),
         "GLOW chunk at offset 20: record 1 of 1: its bank block runs past the end of the payload",
         "********* GLOW NUM GLOWBANCKS : 1 \n"},
        {"a negative glow point count", model_of("GLOW", Payload().i32(1).i32s({0, 0, 0, 0, 0, 0, -3}).str("x")),
         "GLOW chunk at offset 44: record 1 of 1: its glow point count is negative (-3)",
         "********* GLOW NUM GLOWBANCKS : 1 \n"},
        {"a short position and radius", model_of("SPCL", Payload().i32(1).str("ab").str("cd").zeros(12)),
         "SPCL chunk at offset 32: record 1 of 1: its position and radius block runs past the end of the payload",
         "********** SPCL NUM SPECIAL POINTS : 1 \n"},
        {"a negative spline path count", model_of("DOCK", Payload().i32(1).str("abcd").i32(-2)),
         "DOCK chunk at offset 28: record 1 of 1: its spline path count is negative (-2)",
         "********* DOCK NUM DOCKS : 1 \n"},
        {"a point count of 2^31 - 1", model_of("DOCK", Payload().i32(1).str("abcd").i32(0).i32(INT_MAX).zeros(24)),
         "DOCK chunk at offset 36: record 1 of 1: its list of 2147483647 dock points (51539607528 bytes) runs past the "
         "end of the payload",
         "********* DOCK NUM DOCKS : 1 \n"},
        {"the second of two docks cut short", model_of("DOCK", Payload().i32(2).append(dock("abc", 0, {})).str("x")),
         "DOCK chunk at offset 40: record 2 of 2: its spline path count runs past the end of the payload",
         "********* DOCK NUM DOCKS : 2 \n"
         "********* DOCK 1 PROPERTIES LENGTH: 3 | PROPERTIES : abc | SPLINE PATHS: 0 (Warning: Unaligned)\n"
         "*********** DOCK NUM POINTS : 0 \n"},
        {"a negative vertex count", model_of("PATH", Payload().i32(1).str("a").str("b").i32(-1)),
         "PATH chunk at offset 30: record 1 of 1: its vertex count is negative (-1)",
         "********* PATH NUM PATHS : 1 \n"},
        {"a negative turret count",
         model_of("PATH",
                  Payload().i32(1).str("ab").str("").i32(2).f32s({1, 2, 3, 4}).i32(0).f32s({1, 2, 3, 4}).i32(-2)),
         "PATH chunk at offset 70: record 1 of 1: vertex 1: its turret count is negative (-2)",
         "********* PATH NUM PATHS : 1 \n"},
        {"turret entries past the end",
         model_of("PATH", Payload().i32(1).str("").str("").i32(1).f32s({1, 2, 3, 4}).i32(3).i32(0)),
         "PATH chunk at offset 52: record 1 of 1: vertex 0: its list of 3 turret entries (12 bytes) runs past the end "
         "of the payload",
         "********* PATH NUM PATHS : 1 \n"},
        {"a vertex count of 2^31 - 1",
         model_of("PATH", Payload().i32(1).str("").str("").i32(INT_MAX).f32s({1, 2, 3, 4}).i32(0)),
         "PATH chunk at offset 52: record 1 of 1: vertex 1: its position and radius block runs past the end of the "
         "payload",
         "********* PATH NUM PATHS : 1 \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(bft::align(c.image), c.description);

        auto v = bft::view(c.image, "ship.pof");
        EXPECT_TRUE(v.damaged);
        // Damage itself counts as unaligned, so this holds even where the records that were read
        // are aligned.
        EXPECT_GT(v.unaligned, 0);
        // The match starts at the closing parenthesis of the line before and ends with the blank
        // line after the damage, so no other line can stand between the expected ones.
        EXPECT_NE(v.text.find(")\n" + c.report_lines + "DAMAGED FILE ship.pof: " + c.description + "\n\n"),
                  std::string::npos)
            << v.text;
    }
}

TEST(StringChunkDamage, CountsOnceInAnOtherwiseAlignedReport) {
    // The 20-byte payload and its empty names are all aligned, so the damage is the only thing
    // counted.
    auto v = bft::view(model_of("TXTR", Payload().i32(INT_MAX).zeros(16)));
    EXPECT_EQ(v.unaligned, 1);
}

TEST(StringChunkDamage, OldFuelIsNeitherWalkedNorDamaged) {
    // In a record walk the -1 would be read as a negative glow count and refused. In version 2116
    // the report prints the count of 3 and stops there, and the 8-byte payload needs no padding.
    auto image = model_of("FUEL", Payload().i32(3).i32(-1), 2116);
    auto v = bft::view(image);
    EXPECT_FALSE(v.damaged);
    EXPECT_EQ(v.unaligned, 0);
    EXPECT_NE(v.text.find("********* FUEL NUM THRUSTERS : 3 \n\n"), std::string::npos);
    EXPECT_FALSE(bft::align(image).damage);
}

TEST(StringChunkDamage, ADamagedChunkBehindPaddedOnesRefusesTheWholeModel) {
    // The texture name of 3 bytes is valid and would be padded to 4, but the length of -1 for the
    // second PATH string comes after it. The empty output shows that chunks handled before the
    // damage are not handed out either.
    auto image = Model(2118)
                     .chunk("TXTR", Payload().i32(1).str("abc"))
                     .chunk("PATH", Payload().i32(1).str("abc").i32(-1))
                     .image();
    auto out = bft::align(image);
    // Has to be an ASSERT, because the next line reads through out.damage.
    ASSERT_TRUE(out.damage);
    EXPECT_EQ(out.damage->chunk, "PATH");
    EXPECT_TRUE(out.bytes.empty());
}
