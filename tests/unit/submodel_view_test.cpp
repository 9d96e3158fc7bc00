// The report of submodel chunks: the fixed block in both orders, strings, the BSP walks, and their guards.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <tuple>

#include "builders/bsp_builder.hpp"
#include "inspection/report.hpp"
#include "support/pass_runner.hpp"

using bft::Bsp;
using bft::Defpoints;
using bft::Model;
using bft::Payload;
using bft::Sortnorm;
using bft::Submodel;

namespace {

// Offset in the image of the first BSP block of a submodel named "hull" with empty properties, the first
// chunk of its model.
constexpr std::size_t bsp_in_image = 16 + 60 + 8 + 4 + 16;

// Name and properties take 8 and 4 bytes here, so the BSP data starts 88 bytes into the payload.
// The constant above and the damage offsets computed from it hold only while these two strings
// stay as they are.
Submodel hull(const Bsp& bsp) { return Submodel().name("hull").with_bsp(bsp); }

// SORTNORM blocks back to back, all five lists of each starting at the next: 5^n walks without a guard.
Bsp fanned(int n) {
    // Child offsets count from the start of their own block, and a SORTNORM is 56 bytes long, so
    // 56 is the block right behind it. The last block's lists all start at the end block.
    Bsp b;
    for (int i = 0; i < n; ++i) b.sortnorm(Sortnorm().all(56));
    return b.end();
}

// The report lines of the chunk, between its chunk line and the pass's chunk end.
std::string chunk_report(const bft::Viewed& v) {
    // The cut runs to the end of the whole text less its final newline, so the OBJ2 chunk must be
    // the last one in the model. Without an OBJ2 line the search wraps round to position 0 and the
    // text is returned from its start.
    std::size_t from = v.text.find('\n', v.text.find("|OBJ2 |")) + 1;
    return v.text.substr(from, v.text.size() - 1 - from);
}

// Gives the whole line around the first match, with its newline, so that expected lines can be
// compared including their ending. A needle that isn't found gives an empty string, which then
// fails the comparison instead of throwing.
std::string line_with(const std::string& text, std::string_view needle) {
    std::size_t at = text.find(needle);
    if (at == std::string::npos) return "";
    std::size_t begin = text.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, text.find('\n', at) + 1 - begin);
}

// What a submodel from hull() shows between its fixed block and its BSP size when the movement
// fields keep their defaults of -1. A test that sets movement, translation or longer strings has
// to spell out its own lines.
const char* const head_lines =
    "********* OBJ SUBMODEL NAME : hull | LENGHT: 4 (Aligned)\n"
    "********* OBJ SUBMODEL PROPS :  | LENGHT: 0 (Aligned)\n"
    "********* OBJ MOVEMENT TYPE : -1\n"
    "********* OBJ MOVEMENT AXIS : -1\n"
    "********* OBJ RESERVED : 0\n";

}  // namespace

// Both images hold the same values and differ only in where the radius stands: before parent and
// offset in version 2116, behind them in 2115. Reading one order as the other would print the
// radius in place of the parent or of a coordinate, so the two expectations guard the version
// boundary from both sides.
TEST(SubmodelView, FixedBlockInBothOrders) {
    // The DEFPOINTS block takes 20 bytes of header and fields, 3 bytes ahead of the vertices and
    // 72 of vertices: size 95 and vertex offset 23, both odd. With the 8-byte end block the BSP
    // data comes to 103.
    Submodel s = Submodel().name("hull").properties("$fov=1").with_bsp(
        Bsp()
            .defpoints(Defpoints().counts(6, 2).before_vertices(Payload().zeros(3)).vertices(Payload().zeros(72)))
            .end());
    s.movement_type = 1;
    s.movement_axis = 2;
    // Center and box follow the reordered fields in both versions, so they are built once. The
    // values also pin the rounding to two places: 0.125 is exact in binary and its tie goes to the
    // even digit, 0.12, while 6.006 becomes 6.01.
    const Payload center_and_box = Payload().f32s({0.125f, -0.5f, 1000}).f32s({-4, -5, -6}).f32s({4, 5, 6.006f});
    const std::string vectors_from_center =
        "********* OBJ GEOMETRIC CENTER : ( 0.12;-0.50;1000.00 ) \n"
        "********* OBJ BOUNDING BOX MIN : ( -4.00;-5.00;-6.00 ) \n"
        "********* OBJ BOUNDING BOX MAX : ( 4.00;5.00;6.01 ) \n";
    // The BSP data size of 103 carries no warning although it is odd, so it does not add to the
    // count checked below. The 197 bytes of the chunk are 60 + 8 + 10 + 16 + 103.
    const std::string rest =
        "********* OBJ SUBMODEL NAME : hull | LENGHT: 4 (Aligned)\n"
        "********* OBJ SUBMODEL PROPS : $fov=1 | LENGHT: 6 (Warning: Unaligned, string size should be 8)\n"
        "********* OBJ MOVEMENT TYPE : 1\n"
        "********* OBJ MOVEMENT AXIS : 2\n"
        "********* OBJ RESERVED : 0\n"
        "********* OBJ BSP DATA SIZE : 103\n"
        "*********|1 | 95|->0 (Warning: Unaligned, chunk size should be 96)\n"
        "*************BSP DEFPOINTS: N VERTS: 6 | N NORMS: 2| VERTEX OFFSET: 23 (Warning: Vertex offset is unaligned)\n"
        "*********|0 | 0|->95 (Aligned)\n"
        "\n";
    const std::string number = "********* OBJ SUBMODEL NUMBER : 3 \n";
    const std::string radius = "********* OBJ SUBOBJECT RADIUS : 12.50 \n";
    const std::string parent_and_offset =
        "********* OBJ SUBOBJECT PARENT : -1 \n"
        "********* OBJ VEC3D OFFSET : ( 1.00;-2.25;3.50 ) \n";

    s.fixed = Payload().i32(3).f32(12.5f).i32(-1).f32s({1, -2.25f, 3.5f}).append(center_and_box);
    auto v2116 = bft::view(Model(2116).chunk("OBJ2", s.payload()).image());
    EXPECT_EQ(chunk_report(v2116), number + radius + parent_and_offset + vectors_from_center + rest);
    // Chunk size 197, properties, block size and vertex offset.
    EXPECT_EQ(v2116.unaligned, 4);

    // Replacing only the fixed block keeps strings, movement and BSP data identical, so a
    // difference between the two reports can come only from the order of the fields.
    s.fixed = Payload().i32(3).i32(-1).f32s({1, -2.25f, 3.5f}).f32(12.5f).append(center_and_box);
    auto v2115 = bft::view(Model(2115).chunk("OBJ2", s.payload()).image());
    EXPECT_EQ(chunk_report(v2115), number + parent_and_offset + radius + vectors_from_center + rest);
}

// Aligning and then viewing checks the two passes against each other: what the first one writes
// has to read as aligned in the second. The 3 bytes ahead of the vertices grow to 4, which moves
// the vertex offset from 23 to 24, the block from 95 to 96 and the BSP data from 103 to 104.
TEST(SubmodelView, AlignedDefpointsReadsAlignedAfterThePass) {
    Submodel s =
        hull(Bsp().defpoints(Defpoints().before_vertices(Payload().zeros(3)).vertices(Payload().zeros(72))).end());
    auto aligned = bft::align(Model(2118).chunk("OBJ2", s.payload()).image());
    auto v = bft::view(aligned.bytes);
    // The empty properties string comes out of the alignment with a length of 4 and still prints
    // as nothing, because zero bytes end the shown text.
    EXPECT_EQ(chunk_report(v), std::string("********* OBJ SUBMODEL NUMBER : 0 \n") +
                                   "********* OBJ SUBOBJECT RADIUS : 0.00 \n"
                                   "********* OBJ SUBOBJECT PARENT : 0 \n"
                                   "********* OBJ VEC3D OFFSET : ( 0.00;0.00;0.00 ) \n"
                                   "********* OBJ GEOMETRIC CENTER : ( 0.00;0.00;0.00 ) \n"
                                   "********* OBJ BOUNDING BOX MIN : ( 0.00;0.00;0.00 ) \n"
                                   "********* OBJ BOUNDING BOX MAX : ( 0.00;0.00;0.00 ) \n"
                                   "********* OBJ SUBMODEL NAME : hull | LENGHT: 4 (Aligned)\n"
                                   "********* OBJ SUBMODEL PROPS :  | LENGHT: 4 (Aligned)\n"
                                   "********* OBJ MOVEMENT TYPE : -1\n"
                                   "********* OBJ MOVEMENT AXIS : -1\n"
                                   "********* OBJ RESERVED : 0\n"
                                   "********* OBJ BSP DATA SIZE : 104\n"
                                   "*********|1 | 96|->0 (Aligned)\n"
                                   "*************BSP DEFPOINTS: N VERTS: 0 | N NORMS: 0| VERTEX OFFSET: 24 (Aligned)\n"
                                   "*********|0 | 0|->96 (Aligned)\n"
                                   "\n");
    EXPECT_EQ(v.unaligned, 0);
}

TEST(SubmodelView, TranslationFieldsFromVersion2301AndABlockListEndingAtThePayloadEnd) {
    struct Case {
        std::int32_t version;
        std::optional<bft::Translation> translation;
        std::string translation_lines;
    };
    // 2300 and 2301 sit on either side of the boundary. The fields lie between the movement axis
    // and the reserved word, so a reader that got the version wrong would take them for the
    // reserved word and the BSP size, or the other way round.
    const Case cases[] = {
        {2300, std::nullopt, ""},
        {2301, bft::Translation{2, 1}, "********* OBJ TRANSLATION TYPE : 2\n********* OBJ TRANSLATION AXIS : 1\n"},
        {2400, bft::Translation{-1, 0}, "********* OBJ TRANSLATION TYPE : -1\n********* OBJ TRANSLATION AXIS : 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // No end block follows: 24 bytes of DEFPOINTS and 16 of the second block fill the 40 bytes
        // of BSP data exactly. Running out of data on a block boundary is a regular end, hence no
        // damage below.
        Submodel s = hull(Bsp().defpoints(Defpoints().vertices(Payload().zeros(4))).block(7, Payload().zeros(8)));
        s.translation = c.translation;
        s.movement_type = 1;
        s.movement_axis = 2;
        auto v = bft::view(Model(c.version).chunk("OBJ2", s.payload()).image());
        std::string report = chunk_report(v);
        // Starting at the movement type leaves out the lines that are the same for all versions
        // and keeps the place of the translation lines between axis and reserved word under test.
        EXPECT_EQ(report.substr(report.find("********* OBJ MOVEMENT TYPE")),
                  "********* OBJ MOVEMENT TYPE : 1\n"
                  "********* OBJ MOVEMENT AXIS : 2\n" +
                      c.translation_lines +
                      "********* OBJ RESERVED : 0\n"
                      "********* OBJ BSP DATA SIZE : 40\n"
                      "*********|1 | 24|->0 (Aligned)\n"
                      "*************BSP DEFPOINTS: N VERTS: 0 | N NORMS: 0| VERTEX OFFSET: 20 (Aligned)\n"
                      "*********|7 | 16|->24 (Aligned)\n"
                      "\n");
        EXPECT_EQ(v.unaligned, 0);
        EXPECT_FALSE(v.damaged);
    }
}

TEST(SubmodelView, ZerosTooFewForABlockHeaderEndTheBspData) {
    // The alignment pads a payload whose last block has an unaligned size with 1 to 3 zero bytes; its output
    // must inspect as undamaged.
    for (std::size_t size : {9u, 10u, 11u}) {
        SCOPED_TRACE(size);
        // The 8-byte block header is part of the size, so a size of 9 leaves one byte of content.
        // The alignment then has to add 3 zero bytes to reach 12, and for 11 only one.
        Submodel s = hull(Bsp().block(7, Payload().zeros(size - 8)));
        auto aligned = bft::align(Model(2118).chunk("OBJ2", s.payload()).image());
        ASSERT_FALSE(aligned.damage);
        auto v = bft::view(aligned.bytes);
        // The block keeps its odd size after the alignment, and that is the one unaligned item
        // counted below. The padding goes behind the block, where the walk must not take it for
        // another header.
        EXPECT_EQ(line_with(v.text, "|7 |"),
                  "*********|7 | " + std::to_string(size) + "|->0 (Warning: Unaligned, chunk size should be 12)\n");
        EXPECT_FALSE(v.damaged);
        EXPECT_EQ(v.unaligned, 1);
    }
    // An end block kept as its type word, with or without padding behind it, ends the data as well.
    for (std::size_t zeros : {4u, 7u}) {
        SCOPED_TRACE(zeros);
        // Four zero bytes are a type word of 0 without its size, and seven are still one short of
        // a full header, so both take the path for leftovers that are too short to be a block.
        auto v =
            bft::view(Model(2118)
                          .chunk("OBJ2", hull(Bsp().block(7, Payload().zeros(8)).raw(Payload().zeros(zeros))).payload())
                          .image());
        EXPECT_FALSE(v.damaged);
    }
    // Bytes behind the last block that are not all zero are no padding.
    auto v = bft::view(Model(2118)
                           .chunk("OBJ2", hull(Bsp().block(7, Payload().zeros(2)).raw(Payload().u8(0).u8(5))).payload())
                           .image(),
                       "m.pof");
    EXPECT_NE(v.text.find(": a BSP block header runs past the end of the payload\n"), std::string::npos);
    EXPECT_TRUE(v.damaged);
}

// The cut at 35 and 259 bytes applies to the shown text only. The length and the suggested size
// come from the stored length, so a name of 40 bytes reads as aligned although just 35 of them, an
// odd number, are printed.
TEST(SubmodelView, StringsAreShownCutAndJudgedByTheirFullLength) {
    struct Case {
        const char* name;
        Payload name_string;
        Payload properties_string;
        std::string name_line;
        std::string properties_line;
    };
    const std::string long_name(40, 'n');
    const std::string long_props(300, 'p');
    const Case cases[] = {
        {"zero bytes end the text", Payload().i32(8).text(std::string_view("abcde\0\0\0", 8)), Payload().str("x"),
         "********* OBJ SUBMODEL NAME : abcde | LENGHT: 8 (Aligned)\n",
         "********* OBJ SUBMODEL PROPS : x | LENGHT: 1 (Warning: Unaligned, string size should be 4)\n"},
        {"long strings cut to 35 and 259 bytes", Payload().str(long_name), Payload().str(long_props),
         "********* OBJ SUBMODEL NAME : " + long_name.substr(0, 35) + " | LENGHT: 40 (Aligned)\n",
         "********* OBJ SUBMODEL PROPS : " + long_props.substr(0, 259) + " | LENGHT: 300 (Aligned)\n"},
        {"35 and 259 bytes shown whole, unaligned", Payload().str(long_name.substr(0, 35)),
         Payload().str(long_props.substr(0, 259)),
         "********* OBJ SUBMODEL NAME : " + long_name.substr(0, 35) +
             " | LENGHT: 35 (Warning: Unaligned, string size should be 36)\n",
         "********* OBJ SUBMODEL PROPS : " + long_props.substr(0, 259) +
             " | LENGHT: 259 (Warning: Unaligned, string size should be 260)\n"},
        {"empty strings", Payload().i32(0), Payload().i32(0), "********* OBJ SUBMODEL NAME :  | LENGHT: 0 (Aligned)\n",
         "********* OBJ SUBMODEL PROPS :  | LENGHT: 0 (Aligned)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Submodel s = hull(Bsp().end());
        // The payloads carry their own length word, which lets a case store zero bytes inside the
        // string and count them: abcde with three zeros has length 8 and is aligned, though five
        // characters are shown.
        s.name_string = c.name_string;
        s.properties_string = c.properties_string;
        // A SOBJ chunk takes the same path as OBJ2. The lines are picked with line_with because
        // chunk_report looks for an OBJ2 chunk line.
        auto v = bft::view(Model(2118).chunk("SOBJ", s.payload()).image());
        EXPECT_EQ(line_with(v.text, "OBJ SUBMODEL NAME"), c.name_line);
        EXPECT_EQ(line_with(v.text, "OBJ SUBMODEL PROPS"), c.properties_line);
        EXPECT_FALSE(v.damaged);
    }
}

// Lists are followed where their SORTNORM stands, so the lines of L2 and L3 come before the last
// block of L1. Only unaligned blocks of child lists are printed, two more stars per level, with
// offsets counted from the start of their list: the block of 42 lies at 144, and 144 - 64 gives
// 80.
TEST(SubmodelView, SortnormListsDepthFirstWithTheirListOffsets) {
    // 0: A, front -> L1 at 64. 56: the end of the top-level walk.
    // L1 at 64: 80, 42, B, 10, end. B at 186: front -> L2 at 260.
    // L2 at 260: 13, C, end. C at 273: back -> L3 at 337. L3 at 337: 9, an end block storing size 3.
    // D at 354, outside every list, has all its offsets 0.
    Bsp bsp;
    // Each front or back value is the distance from the SORTNORM that holds it. B stands at 186
    // and its list at 260, hence 74; C stands at 273 and its list at 337, hence 64.
    bsp.sortnorm(Sortnorm().front(64)).end();
    bsp.block(7, Payload().zeros(72)).block(7, Payload().zeros(34)).sortnorm(Sortnorm().front(74));
    bsp.block(5, Payload().zeros(2)).end();
    bsp.block(7, Payload().zeros(5)).sortnorm(Sortnorm().back(64)).end();
    bsp.block(6, Payload().u8(1)).header(0, 3);
    // The offsets above depend on the size of each block before them. This stops the test at once
    // if one of the sizes changes, rather than letting it fail later with a report that is hard to
    // read.
    ASSERT_EQ(bsp.size(), 354u);
    // It lies behind the end block of the top-level walk and no list points to it, so it adds 56
    // bytes to the data size, 354 to 410, but no line to the report.
    bsp.sortnorm(Sortnorm());
    auto v = bft::view(Model(2118).chunk("OBJ2", hull(bsp).payload()).image());
    EXPECT_EQ(chunk_report(v).substr(chunk_report(v).find("********* OBJ BSP DATA SIZE")),
              "********* OBJ BSP DATA SIZE : 410\n"
              "*********|4 | 56|->0 (Aligned)\n"
              "*******************|7 | 42|->80 (Warning: Unaligned, chunk size should be 44)\n"
              "*********************|7 | 13|->0 (Warning: Unaligned, chunk size should be 16)\n"
              "***********************|6 | 9|->0 (Warning: Unaligned, chunk size should be 12)\n"
              "***********************|0 | 3|->9 (Warning: Unaligned, chunk size should be 4)\n"
              "*******************|5 | 10|->178 (Warning: Unaligned, chunk size should be 12)\n"
              "*********|0 | 0|->56 (Aligned)\n"
              "\n");
    EXPECT_EQ(v.unaligned, 6);  // the chunk size, 498, and five blocks in the lists
    EXPECT_FALSE(v.damaged);
}

TEST(SubmodelView, SortnormWithoutUnalignedBlocksPrintsNothing) {
    Bsp bsp;
    // The second block's two lists both start at 112, in blocks the top-level walk visits too.
    // Reaching a block several times is allowed and, as long as it is aligned, leaves no trace in
    // the report. An offset of 0 means that there is no list.
    bsp.sortnorm(Sortnorm()).sortnorm(Sortnorm().front(56).on(56)).block(3, Payload().zeros(8)).end();
    auto v = bft::view(Model(2118).chunk("OBJ2", hull(bsp).payload()).image());
    EXPECT_EQ(chunk_report(v), std::string("********* OBJ SUBMODEL NUMBER : 0 \n") +
                                   "********* OBJ SUBOBJECT RADIUS : 0.00 \n"
                                   "********* OBJ SUBOBJECT PARENT : 0 \n"
                                   "********* OBJ VEC3D OFFSET : ( 0.00;0.00;0.00 ) \n"
                                   "********* OBJ GEOMETRIC CENTER : ( 0.00;0.00;0.00 ) \n"
                                   "********* OBJ BOUNDING BOX MIN : ( 0.00;0.00;0.00 ) \n"
                                   "********* OBJ BOUNDING BOX MAX : ( 0.00;0.00;0.00 ) \n" +
                                   head_lines +
                                   "********* OBJ BSP DATA SIZE : 136\n"
                                   "*********|4 | 56|->0 (Aligned)\n"
                                   "*********|4 | 56|->56 (Aligned)\n"
                                   "*********|3 | 16|->112 (Aligned)\n"
                                   "*********|0 | 0|->128 (Aligned)\n"
                                   "\n");
    EXPECT_EQ(v.unaligned, 0);
}

TEST(SubmodelView, WalksThatWouldLeaveThePayloadOrLoopStopWithDamage) {
    struct Case {
        const char* name;
        Bsp bsp;
        std::size_t at;  // BSP offset of the damage
        std::string what;
    };
    // SORTNORM blocks each followed by an end block, each one's front list holding the next: `n` levels deep.
    auto nested = [](int n) {
        // A level is 56 + 8 = 64 bytes, so block k stands at k * 64 and is k levels deep. With 600
        // of them the walk stops on reaching level 513, which gives the offset 513 * 64 in the
        // case below.
        Bsp b;
        for (int i = 0; i < n; ++i) b.sortnorm(Sortnorm().front(i + 1 < n ? 64 : 0)).end();
        return b;
    };
    const Case cases[] = {
        {"header cut short", Bsp().block(3, Payload().zeros(8)).raw(Payload().u8(3).zeros(4)), 16,
         "a BSP block header runs past the end of the payload"},
        {"size 0", Bsp().header(3, 0).end(), 0, "a BSP block has size 0"},
        {"size past the end", Bsp().header(3, 100).end(), 0, "a BSP block runs past the end of the payload"},
        {"defpoints fields past the end", Bsp().header(1, 12).raw(Payload().zeros(4)), 0,
         "the DEFPOINTS block runs past the end of the payload"},
        {"sortnorm fields past the end", Bsp().header(4, 40).raw(Payload().zeros(32)), 0,
         "the SORTNORM block runs past the end of the payload"},
        {"child offset past the end", Bsp().sortnorm(Sortnorm().post(64)).end(), 0,
         "a SORTNORM child offset of 64 leads outside the payload"},
        {"child offset before the payload", Bsp().sortnorm(Sortnorm().on(-1000)).end(), 0,
         "a SORTNORM child offset of -1000 leads outside the payload"},
        {"child list without an end block", Bsp().sortnorm(Sortnorm().front(64)).end().block(3, Payload().zeros(8)), 80,
         "a SORTNORM child list runs past the end of the payload"},
        {"child list block of size 0", Bsp().sortnorm(Sortnorm().front(64)).end().header(3, 0).end(), 64,
         "a BSP block in a child list has size 0"},
        {"child list block past the end", Bsp().sortnorm(Sortnorm().front(64)).end().header(3, 17).end(), 64,
         "a BSP block in a child list runs past the end of the payload"},
        {"a list leading back to its own block",
         Bsp().sortnorm(Sortnorm().back(64)).end().sortnorm(Sortnorm().front(-64)).end(), 0,
         "a SORTNORM child list leads back into a block it lies under"},
        {"nesting too deep", nested(600), 513 * 64, "SORTNORM blocks nest deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case starts from a whole submodel and breaks only its BSP data, so the damage must be
        // found by the walks and not by the reading of the fields before them.
        auto v = bft::view(Model(2118).chunk("OBJ2", hull(c.bsp).payload()).image(), "m.pof");
        std::string line =
            "DAMAGED FILE m.pof: OBJ2 chunk at offset " + std::to_string(bsp_in_image + c.at) + ": " + c.what + "\n";
        // The subtraction below is unsigned and would wrap round on a shorter text, making substr
        // throw, so the test has to stop here first.
        ASSERT_GE(v.text.size(), line.size() + 1);
        // The damage line has to be the last one, followed only by the empty line that ends the
        // chunk. Nothing of the BSP data may be reported after it.
        EXPECT_EQ(v.text.substr(v.text.size() - line.size() - 1), line + "\n");
        EXPECT_TRUE(v.damaged);
        // Damage itself adds to the unaligned count. In the size 0 case, for example, the chunk
        // has an even 104 bytes, yet the count must not stay at 0.
        EXPECT_GT(v.unaligned, 0);
    }

    // The bound on the work of the walks ends a fanned-out tree promptly.
    auto v = bft::view(Model(2118).chunk("OBJ2", hull(fanned(40)).payload()).image(), "m.pof");
    std::size_t payload_size = hull(fanned(40)).payload().size();
    bf::TextSink unused;
    // The reserve is read from a fresh report rather than written here as a number, so the
    // expected text follows a change of the limit. The first chunk of a model finds the reserve
    // untouched, and its bound is therefore four times its payload plus the whole of it.
    std::uint64_t reserve = bf::Report{unused, "m.pof"}.bsp_reserve.left;
    EXPECT_NE(v.text.find(": the walks of the BSP child lists pass their bound of " +
                          std::to_string(4 * payload_size + reserve) + " bytes of work; they loop or fan out\n"),
              std::string::npos);
    EXPECT_TRUE(v.damaged);
}

namespace {

// The child-list lines of SORTNORM block `k` of a chain of `n` unaligned blocks of 58 bytes, each one's front
// list starting at the next: the list runs on over every later block of the chain, and each of those lists
// its own, one level deeper.
std::string chain_lines(int k, int n, int depth) {
    // For n = 3 and k = 0 this gives three lines: block 1 at offset 0, under it block 2 at offset
    // 0 with two more stars, then block 2 again at offset 58 of the outer list. In general block k
    // yields 2^(n-1-k) - 1 lines.
    std::string lines;
    for (int j = k + 1; j < n; ++j) {
        lines += std::string(2 * static_cast<std::size_t>(depth), '*') + "*******************|4 | 58|->" +
                 std::to_string((j - k - 1) * 58) + " (Warning: Unaligned, chunk size should be 60)\n";
        lines += chain_lines(j, n, depth + 1);
    }
    return lines;
}

// A chain of `n` such blocks and its end block.
Bsp run_on_chain(int n) {
    Bsp bsp;
    // The last block gets offset 0, which ends the recursion; with 58 it would open a list at the
    // end block.
    for (int k = 0; k < n; ++k) bsp.sortnorm(Sortnorm().size(58).front(k + 1 < n ? 58 : 0));
    bsp.end();
    return bsp;
}

}  // namespace

TEST(SubmodelView, ListsThatRunOnIntoTheirChildrensListsAreReportedWhole) {
    // Small, acyclic and well within the nesting bound, yet its walks meet some 32 000 blocks.
    constexpr int n = 15;
    Bsp bsp = run_on_chain(n);
    std::string expected;
    // The top-level walk meets each block once, and its lists follow directly below its line. For
    // n = 15 the sum of 2^(14-k) over all k makes 32767 lines, and the end block adds one more.
    for (int k = 0; k < n; ++k)
        expected += "*********|4 | 58|->" + std::to_string(k * 58) +
                    " (Warning: Unaligned, chunk size should be 60)\n" + chain_lines(k, n, 0);
    expected += "*********|0 | 0|->" + std::to_string(n * 58) + " (Aligned)\n\n";

    auto v = bft::view(Model(2118).chunk("OBJ2", hull(bsp).payload()).image(), "m.pof");
    std::string report = chunk_report(v);
    // Everything up to and including the data size line is dropped, so the comparison starts at
    // the first block.
    EXPECT_EQ(report.substr(report.find('\n', report.find("OBJ BSP DATA SIZE")) + 1), expected);
    EXPECT_FALSE(v.damaged);
}

// Beyond its own share each chunk draws on one reserve for the whole model, so a model of many hostile trees
// still ends promptly: once a fanned-out tree has used it up, even the chain above is cut short.
TEST(SubmodelView, WalksOfAllChunksShareOneReserve) {
    const std::string stop = "bytes of work; they loop or fan out\n";
    auto count_stops = [&stop](const std::string& text) {
        std::size_t stops = 0;
        for (std::size_t at = text.find(stop); at != std::string::npos; at = text.find(stop, at + 1)) ++stops;
        return stops;
    };
    auto chain = hull(run_on_chain(15)).payload();
    // Alone, the chain finishes without a stop, so the second stop counted below can come only
    // from what the tree before it used up.
    EXPECT_EQ(count_stops(bft::view(Model(2118).chunk("OBJ2", chain).image(), "m.pof").text), 0u);
    // The order matters: the fanned-out tree must come first to drain the reserve. The chain, of
    // 966 payload bytes, then has only its own share of 4 * 966 = 3864 bytes of work left.
    auto both = bft::view(Model(2118).chunk("OBJ2", hull(fanned(40)).payload()).chunk("SOBJ", chain).image(), "m.pof");
    EXPECT_EQ(count_stops(both.text), 2u);
    EXPECT_TRUE(both.damaged);
}

TEST(SubmodelView, DamagedHeadShowsWhatCouldBeRead) {
    Submodel s = hull(Bsp().end());
    // A length word of -3 with no text behind it. It stands at 16 + 60 + 8 = 84, behind the fixed
    // block and the name, and that is the offset the damage line has to give; the name, read
    // before it, is still shown.
    s.properties_string = Payload().i32(-3);
    auto v = bft::view(Model(2118).chunk("OBJ2", s.payload()).image(), "m.pof");
    std::string report = chunk_report(v);
    EXPECT_EQ(report.substr(report.find("********* OBJ SUBMODEL NAME")),
              "********* OBJ SUBMODEL NAME : hull | LENGHT: 4 (Aligned)\n"
              "DAMAGED FILE m.pof: OBJ2 chunk at offset 84: the properties length -3 is negative\n");
    // The chunk has 96 bytes and the name 4, so nothing shown is unaligned and the 1 stands for
    // the damage.
    EXPECT_EQ(v.unaligned, 1);
    EXPECT_TRUE(v.damaged);

    // One byte less than the fixed block: no field is printed, not even those that would fit, and
    // the damage is placed at the start of the payload.
    auto tiny = bft::view(Model(2118).chunk("OBJ2", Payload().zeros(59)).image(), "m.pof");
    EXPECT_EQ(tiny.text,
              "|PSPO | 2118|->0\n|OBJ2 | 59|->8 (Warning: Unaligned, chunk size should be 60)\n"
              "DAMAGED FILE m.pof: OBJ2 chunk at offset 16: the payload of 59 bytes is shorter than the "
              "60-byte submodel block\n\n");
}

// Runs of submodel chunks are reported by several workers, the text of each group handed on in order; a chunk whose
// walks would draw on the model's reserve is reported by the model's own thread, so the trees the reserve runs out
// for, the damage and the counts are the same for any number of workers.
TEST(Threads, SubmodelReportsAreTheSameForAnyNumberOfWorkers) {
    Bsp fan;  // about 1.6 MB of work beyond a chunk's own share
    // Both lists of a block start at the next one, so the visits double at each step: 2^14 - 1 =
    // 16383 SORTNORM visits from 14 blocks. Each block has its own end block, which keeps a list
    // from running on into the later ones.
    for (int i = 0; i < 14; ++i) fan.sortnorm(i + 1 < 14 ? Sortnorm().front(64).back(64) : Sortnorm()).end();
    // The large block stands behind the last end block, where no walk gets to it. It only makes
    // the payload longer, and with it the share of work the chunk has before it draws on the
    // reserve.
    Bsp bsp = Bsp().raw(fan.bytes).block(7, Payload().fill(100001, 7)).end();
    Model model(2118);
    // Trees and plain chunks are mixed so that chunks which need the reserve and chunks which do
    // not stand side by side. The damaged chunk and the TXTR chunk fall in the middle, and the
    // latter interrupts the run of submodel chunks.
    for (int i = 0; i < 40; ++i) {
        model.chunk(i % 2 ? "SOBJ" : "OBJ2",
                    hull(i % 3 ? bsp : Bsp().block(5, Payload().zeros(30000)).end()).payload());
        if (i == 17) model.chunk("OBJ2", Payload().zeros(59));  // damaged
        if (i == 25) model.chunk("TXTR", Payload().i32(1).str("abcde"));
    }
    bft::Bytes image = model.image();
    // Each call builds its own report, because the reserve and the damage are kept in it and a
    // second pass would start with what the first one left. The tuple compares text, count, damage
    // flag and damage offset at once.
    auto view_with = [&](unsigned workers) {
        bf::TextSink sink;
        bf::Report report{sink, "m.pof"};
        report.workers = workers;
        std::int32_t unaligned = bft::view_image(report, image);
        EXPECT_TRUE(report.damage);
        return std::tuple(sink.text, unaligned, report.damaged, report.damage->offset);
    };
    auto one = view_with(1);
    const std::string stop = "bytes of work; they loop or fan out\n";
    std::size_t stops = 0;
    for (std::size_t at = std::get<0>(one).find(stop); at != std::string::npos;
         at = std::get<0>(one).find(stop, at + 1))
        ++stops;
    // The two bounds keep the test meaningful. Of the 40 chunks, 14 have an index divisible by 3
    // and the other 26 hold the tree; some of these must be cut short and some must finish, or the
    // order in which the reserve is used would not be tested.
    EXPECT_GT(stops, 0u);
    EXPECT_LT(stops, 26u);  // the reserve ran out part-way
    for (unsigned workers : {2u, 4u, 9u}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(view_with(workers), one);
    }
}

// The points of the fixed block at any magnitude, each number as printf writes it, however long its neighbours.
TEST(SubmodelView, PointsOfAnyMagnitude) {
    const float most = std::numeric_limits<float>::max(), least = std::numeric_limits<float>::denorm_min(),
                inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The largest float prints with 39 digits before the point, so a point of three such numbers
    // is well over 100 characters long. The smallest prints as 0.00, while negative zero keeps its
    // sign as -0.00.
    const std::array<std::array<float, 3>, 4> points = {
        {{-most, 0.125f, most}, {least, -0.0f, 2.5f}, {inf, -inf, nan}, {most, most, -most}}};
    auto printed = [](float v) {
        // Sign, 39 digits, point and two decimals make 43 characters at most, which fit with the
        // closing zero.
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
        return std::string(text);
    };
    Submodel s = hull(Bsp().end());
    // Version 2117 has the radius before the parent. These three fields are 12 bytes, and the four
    // points of 12 bytes each fill the block up to its 60.
    s.fixed = Payload().i32(0).f32(most).i32(-1);
    for (const auto& p : points) s.fixed.f32s({p[0], p[1], p[2]});
    std::string expected = "********* OBJ SUBOBJECT RADIUS : " + printed(most) + " \n";
    // The names stand in the order in which the points lie in the block, since the loop below
    // pairs them by index.
    const char* heads[] = {"OBJ VEC3D OFFSET", "OBJ GEOMETRIC CENTER", "OBJ BOUNDING BOX MIN", "OBJ BOUNDING BOX MAX"};
    std::string text = chunk_report(bft::view(Model(2117).chunk("OBJ2", s.payload()).image()));
    EXPECT_EQ(line_with(text, "RADIUS"), expected);
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::string line = std::string("********* ") + heads[i] + " : ( ";
        for (std::size_t k = 0; k < 3; ++k) line += printed(points[i][k]) + (k < 2 ? ";" : " ) \n");
        EXPECT_EQ(line_with(text, heads[i]), line);
    }
}
