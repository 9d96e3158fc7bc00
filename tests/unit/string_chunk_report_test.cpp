// The reports of the string-bearing chunks: every line, the numbering, the float formats and the counts.
#include <gtest/gtest.h>

#include <string>

#include "builders/string_chunk_builder.hpp"
#include "inspection/strings.hpp"
#include "model/chunk_registry.hpp"
#include "support/pass_runner.hpp"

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

// What one run of a report routine leaves behind: the text written to the sink, the number of
// unaligned strings the routine returned, and the damage flag of its report.
struct Shown {
    std::string text;
    std::int32_t unaligned;
    bool damaged;
};

// Runs the report routine of `id` alone on a chunk built of `payload`.
Shown report(std::string_view id, const Payload& payload, std::int32_t version = 2118, bool show = true) {
    // This vector owns the bytes that the span below points into, so it has to stay alive until
    // the report routine has finished reading.
    bft::Bytes image = Model(version).chunk(id, payload).image();
    std::span<const std::uint8_t> whole = image;
    bf::ChunkCursor cursor = bf::chunk_cursor(bf::memory_source(whole), bf::alignment_tail);
    // The first chunk starts at offset 8, right behind the 8 bytes that open the image.
    bf::Chunk chunk = bft::chunk_at(cursor, 8);
    bf::TextSink sink;
    bf::Report r{sink, "m.pof"};
    // DOCK is called directly because its routine takes the `show` flag. Other ids are looked up
    // by id and version, and for them `show` has no effect.
    std::int32_t unaligned = id == "DOCK" ? bf::view_docks(r, cursor, chunk, show)
                                          : bf::chunk_kind(id, version).report(r, cursor, chunk, version);
    // The braces evaluate from left to right, and the damage flag is read only here, after the
    // routine has run and may have set it.
    return {std::move(sink.text), unaligned, r.damaged};
}

// One chunk to report and what must come out of it. `version` stands last with a default, so a
// case names it only where the version matters.
struct ReportCase {
    const char* name;
    const char* id;
    Payload payload;
    std::string lines;
    std::int32_t unaligned;
    std::int32_t version = 2118;
};

// Runs one case with the point lines shown and compares the whole text, so an extra, missing or
// reordered line fails too. The trace puts the case's name into a failure message.
void expect_reports(const ReportCase& c) {
    SCOPED_TRACE(c.name);
    auto shown = report(c.id, c.payload, c.version);
    EXPECT_EQ(shown.text, c.lines);
    EXPECT_EQ(shown.unaligned, c.unaligned);
    // This holds for the negative texture count as well: a count of -4 is printed as it stands,
    // lists nothing and is not damage.
    EXPECT_FALSE(shown.damaged);
}

// The two endings of a string's line. A stored length that is a multiple of 4, 0 included, gets
// the first, any other length the second. Both end the line, so the literal that follows them in
// an expected text starts a new one.
const std::string aligned = "(Aligned)\n";
const std::string unaligned = "(Warning: Unaligned)\n";

}  // namespace

// The returned count goes by the stored length, not by the text shown: lengths 5, 0 and 8 give 1,
// while "abcde" padded to a stored length of 8 gives 0. The name with a zero byte inside is passed
// with an explicit length of 5, since a plain literal would be cut at that byte.
TEST(StringChunkReport, Textures) {
    // With the "x" added below, the name is 301 bytes long, and 301 leaves 1 when divided by 4, so
    // it is unaligned. The "abcd" behind it must still be read correctly: cutting the shown text
    // at 259 bytes must not move the place where the next name is read.
    const std::string long_name(300, 'n');
    const ReportCase cases[] = {
        {"count 0", "TXTR", Payload().i32(0), "********* TXTR TEXTURE NUMBER : 0 \n", 0},
        {"negative count", "TXTR", Payload().i32(-4), "********* TXTR TEXTURE NUMBER : -4 \n", 0},
        {"names of 5, 0 and 8", "TXTR", records({texture("abcde"), texture(""), texture("abcdefgh")}),
         "********* TXTR TEXTURE NUMBER : 3 \n"
         "********* TXTR TEXTURE LENGTH: 5 | NAME : abcde " +
             unaligned + "********* TXTR TEXTURE LENGTH: 0 | NAME :  " + aligned +
             "********* TXTR TEXTURE LENGTH: 8 | NAME : abcdefgh " + aligned,
         1},
        {"a padded name shows its stored length and its text", "TXTR", records({texture("abcde", Form::padded)}),
         "********* TXTR TEXTURE NUMBER : 1 \n********* TXTR TEXTURE LENGTH: 8 | NAME : abcde " + aligned, 0},
        {"the text ends at its first zero byte", "TXTR", records({texture(std::string_view("ab\0cd", 5))}),
         "********* TXTR TEXTURE NUMBER : 1 \n********* TXTR TEXTURE LENGTH: 5 | NAME : ab " + unaligned, 1},
        {"a name of 301 shows its first 259 bytes", "TXTR", records({texture(long_name + "x"), texture("abcd")}),
         "********* TXTR TEXTURE NUMBER : 2 \n********* TXTR TEXTURE LENGTH: 301 | NAME : " + long_name.substr(0, 259) +
             " " + unaligned + "********* TXTR TEXTURE LENGTH: 4 | NAME : abcd " + aligned,
         1},
        {"printf characters are text", "TXTR", records({texture("%s%d%n")}),
         "********* TXTR TEXTURE NUMBER : 1 \n********* TXTR TEXTURE LENGTH: 6 | NAME : %s%d%n " + unaligned, 1},
    };
    for (const auto& c : cases) expect_reports(c);
}

// The same payload is read under three versions. From 2117 on, a line follows for each thruster;
// under 2116 the report stops at the count, so the unaligned length 5 is not counted and the
// result is 0.
TEST(StringChunkReport, Thrusters) {
    // The first record has two glows, so the second one's line comes out right only if the routine
    // steps over everything the first record holds. Lengths 5 and 8 make one unaligned string.
    const auto two = records({thruster("abcde", 2), thruster("12345678", 0)});
    const std::string two_lines =
        "********* FUEL NUM THRUSTERS : 2 \n"
        "********* FUEL PROPERTIES=> LENGTH: 5 | PROPERTIES : abcde | GLOWS: 2 " +
        unaligned + "********* FUEL PROPERTIES=> LENGTH: 8 | PROPERTIES : 12345678 | GLOWS: 0 " + aligned;
    const ReportCase cases[] = {
        {"version 2117, lengths 5 and 8", "FUEL", two, two_lines, 1, 2117},
        {"version 2118", "FUEL", two, two_lines, 1, 2118},
        {"version 2116 shows the count alone", "FUEL", two, "********* FUEL NUM THRUSTERS : 2 \n", 0, 2116},
        {"count 0", "FUEL", Payload().i32(0), "********* FUEL NUM THRUSTERS : 0 \n", 0, 2117},
    };
    for (const auto& c : cases) expect_reports(c);
}

// The first bank's times, parent, LOD and type all differ from one another, so two swapped fields
// would show up under the wrong labels. The second bank, all zeros with an empty string, shows
// that length 0 counts as aligned and that a blank line precedes each bank.
TEST(StringChunkReport, GlowBanks) {
    const ReportCase cases[] = {
        {"every field under its own label", "GLOW",
         records({glow_bank({7, 100, 200, 3, 1, 2}, "$glow", 2), glow_bank({}, "", 0)}),
         "********* GLOW NUM GLOWBANCKS : 2 \n"
         "\n*********** GLOW DIS_TIME: 7 | ON_TIME: 100 | OFF_TIME: 200 | PARENT: 3 | LOD: 1 | TYPE: 2 | "
         "NUM_GLOWPOINTS: 2\n"
         "*********** GLOW PROPERTIES=> LENGTH: 5 | PROPERTIES : $glow " +
             unaligned +
             "\n*********** GLOW DIS_TIME: 0 | ON_TIME: 0 | OFF_TIME: 0 | PARENT: 0 | LOD: 0 | TYPE: 0 | "
             "NUM_GLOWPOINTS: 0\n"
             "*********** GLOW PROPERTIES=> LENGTH: 0 | PROPERTIES :  " +
             aligned,
         1},
        {"count 0", "GLOW", Payload().i32(0), "********* GLOW NUM GLOWBANCKS : 0 \n", 0},
    };
    for (const auto& c : cases) expect_reports(c);
}

// Name and properties are judged separately: lengths 7 and 18 add 2, lengths 8 and 0 add nothing.
// Coordinates are printed with two decimals but the radius with six, so 3.125 becomes 3.125000.
TEST(StringChunkReport, SpecialPoints) {
    const ReportCase cases[] = {
        {"both strings unaligned add 2", "SPCL",
         records({special_point("$engine", "$special=subsystem", {1.5f, -2.25f, 0, 3.125f}),
                  special_point("$weapons", "", {0.5f, 12, -100, 2})}),
         "********** SPCL NUM SPECIAL POINTS : 2 \n"
         "**********\n"
         "********** SPCL LENGTH: 7 -> NAME : $engine " +
             unaligned + "********** SPCL LENGTH 18 -> PROPS: $special=subsystem " + unaligned +
             "********** SPCL VECTOR POINT: ( 1.50;-2.25;0.00 ) | RADIUS: 3.125000\n"
             "**********\n"
             "********** SPCL LENGTH: 8 -> NAME : $weapons " +
             aligned + "********** SPCL LENGTH 0 -> PROPS:  " + aligned +
             "********** SPCL VECTOR POINT: ( 0.50;12.00;-100.00 ) | RADIUS: 2.000000\n",
         2},
        {"count 0", "SPCL", Payload().i32(0), "********** SPCL NUM SPECIAL POINTS : 0 \n", 0},
    };
    for (const auto& c : cases) expect_reports(c);
}

// A point's six numbers are its position and then its normal, printed on two lines that share one
// number. The 19 bytes of the first dock's properties give the single unaligned string. A dock
// without points still prints its point count.
TEST(StringChunkReport, DocksAndTheirPointsAreNumberedFrom1) {
    const ReportCase cases[] = {
        {"two docks", "DOCK",
         records({dock("$name=rearming dock", 1, {{0, -4.5f, -1.9f, 0, -1, 0}, {0.25f, 2, 3, 1, 0, 0}}),
                  dock("abcd", 0, {})}),
         "********* DOCK NUM DOCKS : 2 \n"
         "********* DOCK 1 PROPERTIES LENGTH: 19 | PROPERTIES : $name=rearming dock | SPLINE PATHS: 1 " +
             unaligned +
             "*********** DOCK NUM POINTS : 2 \n"
             "*********** DOCK POINT: 1 | POSITION: ( 0.00 ; -4.50 ; -1.90 )\n"
             "*********** DOCK POINT: 1 | NORMAL: ( 0.00 ; -1.00 ; 0.00 )\n"
             "*********** DOCK POINT: 2 | POSITION: ( 0.25 ; 2.00 ; 3.00 )\n"
             "*********** DOCK POINT: 2 | NORMAL: ( 1.00 ; 0.00 ; 0.00 )\n"
             "********* DOCK 2 PROPERTIES LENGTH: 4 | PROPERTIES : abcd | SPLINE PATHS: 0 " +
             aligned + "*********** DOCK NUM POINTS : 0 \n",
         1},
        {"count 0", "DOCK", Payload().i32(0), "********* DOCK NUM DOCKS : 0 \n", 0},
    };
    for (const auto& c : cases) expect_reports(c);
}

// Turning `show` off drops the position and normal lines but keeps the point count. It calls
// `report` itself because `expect_reports` leaves the flag at its default of true.
TEST(StringChunkReport, DockPointLinesOnlyWhenShown) {
    auto shown = report("DOCK", records({dock("abc", 2, {{1, 2, 3, 4, 5, 6}})}), 2118, false);
    EXPECT_EQ(shown.text,
              "********* DOCK NUM DOCKS : 1 \n"
              "********* DOCK 1 PROPERTIES LENGTH: 3 | PROPERTIES : abc | SPLINE PATHS: 2 " +
                  unaligned + "*********** DOCK NUM POINTS : 1 \n");
    // The flag must not change the count: the 3-byte properties string is still unaligned.
    EXPECT_EQ(shown.unaligned, 1);
}

// Vertices count from 0, unlike dock points. A vertex is given as x, y, z, radius and number of
// turrets, and the first one leaves the last out, which shows as 0. The first path ends with a
// vertex of two turrets, so the second path is read correctly only if the data behind that vertex
// is passed over. Lengths 7, 10 and 3 make the count 3; length 4 adds nothing.
TEST(StringChunkReport, PathVerticesAreNumberedFrom0) {
    const ReportCase cases[] = {
        {"two paths", "PATH",
         records({path("$path01", "$dock01-01", {{0, -50, -1.9f, 50}, {1, 2, 3, 0.5f, 2}}),
                  path("$p2", "abcd", {{9, 8, 7, 6, 1}})}),
         "********* PATH NUM PATHS : 2 \n"
         "*********** PATH NAME => LENGTH: 7 | NAME : $path01 " +
             unaligned + "*********** PATH PROPERTIES => LENGTH: 10 | PROPERTIES : $dock01-01 " + unaligned +
             "*********** PATH NUM VERTS : 2 \n"
             "*********** PATH VERT: 0 | POSITION: ( 0.00 ; -50.00 ; -1.90 ) | RADIUS: 50.00 | NUM TURRETS: 0\n"
             "*********** PATH VERT: 1 | POSITION: ( 1.00 ; 2.00 ; 3.00 ) | RADIUS: 0.50 | NUM TURRETS: 2\n"
             "*********** PATH NAME => LENGTH: 3 | NAME : $p2 " +
             unaligned + "*********** PATH PROPERTIES => LENGTH: 4 | PROPERTIES : abcd " + aligned +
             "*********** PATH NUM VERTS : 1 \n"
             "*********** PATH VERT: 0 | POSITION: ( 9.00 ; 8.00 ; 7.00 ) | RADIUS: 6.00 | NUM TURRETS: 1\n",
         3},
        {"a path without vertices", "PATH", records({path("abcd", "", {})}),
         "********* PATH NUM PATHS : 1 \n"
         "*********** PATH NAME => LENGTH: 4 | NAME : abcd " +
             aligned + "*********** PATH PROPERTIES => LENGTH: 0 | PROPERTIES :  " + aligned +
             "*********** PATH NUM VERTS : 0 \n",
         0},
        {"count 0", "PATH", Payload().i32(0), "********* PATH NUM PATHS : 0 \n", 0},
    };
    for (const auto& c : cases) expect_reports(c);
}

TEST(StringChunkReport, ThePassFramesEachReportAndAddsTheCounts) {
    // Version 2117 is needed here for the thruster's own line to appear; under 2116 only the count
    // would be printed.
    auto image = Model(2117)
                     .chunk("TXTR", records({texture("abc")}))
                     .chunk("FUEL", records({thruster("ab", 0)}))
                     .chunk("ACEN", Payload().zeros(4))
                     .chunk("DOCK", records({dock("d", 0, {{1, 2, 3, 4, 5, 6}})}))
                     .image();
    auto v = bft::view(image);
    // A heading shows the chunk's id, payload size and offset, and the next offset adds 8 bytes of
    // chunk header to the payload. TXTR at 8 holds 4 + 4 + 3 = 11 bytes, so FUEL starts at 8 + 8 +
    // 11 = 27; its 14 bytes put ACEN at 49, whose 4 bytes put DOCK at 61. The suggested sizes
    // round up to a multiple of 4: 11 to 12, 14 to 16, 41 to 44. ACEN shows a heading alone, and a
    // blank line closes each chunk.
    EXPECT_EQ(v.text,
              "|PSPO | 2117|->0\n"
              "|TXTR | 11|->8 (Warning: Unaligned, chunk size should be 12)\n"
              "********* TXTR TEXTURE NUMBER : 1 \n"
              "********* TXTR TEXTURE LENGTH: 3 | NAME : abc " +
                  unaligned +
                  "\n"
                  "|FUEL | 14|->27 (Warning: Unaligned, chunk size should be 16)\n"
                  "********* FUEL NUM THRUSTERS : 1 \n"
                  "********* FUEL PROPERTIES=> LENGTH: 2 | PROPERTIES : ab | GLOWS: 0 " +
                  unaligned +
                  "\n"
                  "|ACEN | 4|->49 (Aligned)\n\n"
                  "|DOCK | 41|->61 (Warning: Unaligned, chunk size should be 44)\n"
                  "********* DOCK NUM DOCKS : 1 \n"
                  "********* DOCK 1 PROPERTIES LENGTH: 1 | PROPERTIES : d | SPLINE PATHS: 0 " +
                  unaligned +
                  "*********** DOCK NUM POINTS : 1 \n"
                  "*********** DOCK POINT: 1 | POSITION: ( 1.00 ; 2.00 ; 3.00 )\n"
                  "*********** DOCK POINT: 1 | NORMAL: ( 4.00 ; 5.00 ; 6.00 )\n\n");
    EXPECT_EQ(v.unaligned, 6);  // three chunk sizes and three strings
    EXPECT_FALSE(v.damaged);
}

// Views a model before and after alignment, with at least one unaligned string in each of its six
// chunks.
TEST(StringChunkReport, AlignedOutputReportsNoUnalignedString) {
    auto image = Model(2118)
                     .chunk("TXTR", records({texture("abcde"), texture("x")}))
                     .chunk("FUEL", records({thruster("$engine", 1)}))
                     .chunk("GLOW", records({glow_bank({}, "abc", 2)}))
                     .chunk("SPCL", records({special_point("a", "bb", {1, 2, 3, 4})}))
                     .chunk("DOCK", records({dock("ddd", 1, {{1, 2, 3, 4, 5, 6}})}))
                     .chunk("PATH", records({path("p", "ppppp", {{1, 2, 3, 4, 2}})}))
                     .image();
    // Six chunk sizes and nine strings are unaligned at first. Without this check, the zero
    // expected below could also come from a view that counts nothing.
    EXPECT_EQ(bft::view(image).unaligned, 6 + 9);
    auto aligned_image = bft::align(image).bytes;
    auto v = bft::view(aligned_image);
    EXPECT_EQ(v.unaligned, 0) << v.text;
    // The stored length grows from 5 to 8 while the shown name stays the same, because the text
    // ends at the first zero byte of the padding.
    EXPECT_NE(v.text.find("********* TXTR TEXTURE LENGTH: 8 | NAME : abcde (Aligned)\n"), std::string::npos);
    EXPECT_NE(v.text.find("*********** PATH PROPERTIES => LENGTH: 8 | PROPERTIES : ppppp (Aligned)\n"),
              std::string::npos);
}
