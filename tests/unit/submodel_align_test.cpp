// The alignment of submodel chunks: strings, DEFPOINTS blocks, SORTNORM offsets, junk and damage.
#include <gtest/gtest.h>

#include "builders/bsp_builder.hpp"
#include "pof/le.hpp"
#include "support/pass_properties.hpp"
#include "support/pass_runner.hpp"

using bft::Bsp;
using bft::Bytes;
using bft::Defpoints;
using bft::Model;
using bft::Payload;
using bft::Sortnorm;
using bft::Submodel;

namespace {

// Bytes 0, 1, 2, ... so that every moved byte shows where it came from.
Payload counting(std::size_t n, std::uint8_t first = 0) {
    Payload p;
    for (std::size_t i = 0; i < n; ++i) p.u8(static_cast<std::uint8_t>(first + i));
    return p;
}

Payload zero_filled_to_4(Payload p) { return p.zeros((4 - p.size() % 4) % 4); }

// A submodel whose strings are already aligned, so that only its BSP data can change.
Submodel plain(const Bsp& bsp) { return Submodel().name("hull").properties("$a=1").with_bsp(bsp); }

Bytes model_of(const Payload& submodel_payload, std::string_view id = "OBJ2") {
    return Model(2200).chunk(id, submodel_payload).image();
}

// Offset in the image of the first BSP block of `s` when it is the first chunk of a model.
std::size_t image_bsp_start(const Submodel& s) { return 16 + s.bsp_start(); }

}  // namespace

TEST(SubmodelAlign, NameAndPropertiesArePaddedWithZeros) {
    struct Case {
        const char* name;
        Submodel in;
        Submodel expected;
        std::string notices;
    };
    const Bsp bsp = Bsp().end();
    const Case cases[] = {
        {"empty name stays, empty properties get four zero bytes", Submodel().with_bsp(bsp),
         [&] {
             Submodel s = Submodel().with_bsp(bsp);
             s.properties_string = Payload().i32(4).zeros(4);
             return s;
         }(),
         "OBJ DATA ALIGNED.\n"},
        {"name of 5 and properties of 6", Submodel().name("abcde").properties("$fov=1").with_bsp(bsp),
         [&] {
             Submodel s = Submodel().with_bsp(bsp);
             s.name_string = Payload().i32(8).text("abcde").zeros(3);
             s.properties_string = Payload().i32(8).text("$fov=1").zeros(2);
             return s;
         }(),
         "OBJ DATA ALIGNED.\nOBJ DATA ALIGNED.\n"},
        {"aligned strings unchanged", Submodel().name("abcdefgh").properties("1234").with_bsp(bsp),
         Submodel().name("abcdefgh").properties("1234").with_bsp(bsp), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = model_of(c.in.payload());
        auto expected = model_of(c.expected.payload());
        auto out = bft::align(in);
        EXPECT_EQ(out.bytes, expected);
        EXPECT_EQ(out.text, bft::pass_lines(2200, in.size(), expected.size(), c.notices));
    }
}

TEST(SubmodelAlign, DefpointsBlockOf95WithVertexOffset23) {
    Submodel in =
        plain(Bsp()
                  .defpoints(Defpoints().counts(6, 2).before_vertices(counting(3, 0xA0)).vertices(counting(72, 0x10)))
                  .end());
    auto image = model_of(in.payload());
    std::size_t block = image_bsp_start(in);
    ASSERT_EQ(bf::load_u32(image.data() + block + 4), 95u);
    ASSERT_EQ(bf::load_i32(image.data() + block + 16), 23);

    auto out = bft::align(image);
    ASSERT_EQ(out.bytes.size(), image.size() + 1);
    const std::uint8_t* o = out.bytes.data() + block;
    const std::uint8_t* i = image.data() + block;
    EXPECT_EQ(bf::load_u32(o + 4), 96u);
    EXPECT_EQ(bf::load_i32(o + 16), 24);
    EXPECT_EQ(Bytes(o + 8, o + 16), Bytes(i + 8, i + 16));      // the counts
    EXPECT_EQ(Bytes(o + 20, o + 24), Bytes(i + 20, i + 24));    // bytes 20 to 23, byte 23 kept as it was
    EXPECT_EQ(Bytes(o + 24, o + 96), Bytes(i + 23, i + 95));    // the vertex data, one byte on
    EXPECT_EQ(Bytes(o + 96, o + 104), Bytes(i + 95, i + 103));  // the end block behind it
    EXPECT_EQ(bf::load_u32(out.bytes.data() + 12), bf::load_u32(image.data() + 12) + 1);  // chunk size
    EXPECT_EQ(bf::load_i32(o - 4), 104);  // BSP data size, 103 as read, raised by the byte inserted
    EXPECT_EQ(out.text, bft::pass_lines(2200, image.size(), out.bytes.size(), "BSP DEFPOINTS DATA ALIGNED.\n"));
}

TEST(SubmodelAlign, BlocksOfTheBspData) {
    struct Case {
        const char* name;
        Bsp in;
        Bsp expected;
        std::size_t payload_pad;  // zero bytes behind the BSP data
        std::string notices;
    };
    const Payload five = counting(5, 0x40);
    const Case cases[] = {
        {"aligned defpoints with an unaligned vertex offset unchanged",
         Bsp().defpoints(Defpoints().before_vertices(counting(1)).vertices(counting(7))).end(),
         Bsp().defpoints(Defpoints().before_vertices(counting(1)).vertices(counting(7))).end(), 0,
         "OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: DEFPOINTS VERTEX OFFSET 21.\n"},
        {"aligned vertex offset 20 becomes 23", Bsp().defpoints(Defpoints().counts(1, 0).vertices(five)).end(),
         Bsp().defpoints(Defpoints().counts(1, 0).before_vertices(counting(3, 0x40)).vertices(five)).end(), 0,
         "BSP DEFPOINTS DATA ALIGNED.\n"
         "OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: DEFPOINTS VERTEX OFFSET 23.\n"},
        {"vertex offset at the block's end: the gap is zero",
         Bsp().defpoints(Defpoints().before_vertices(counting(3, 0x70))).end(),
         Bsp().defpoints(Defpoints().before_vertices(counting(3, 0x70).zeros(1))).end(), 0,
         "BSP DEFPOINTS DATA ALIGNED.\n"},
        {"gap longer than the vertex data: its byte, then zeros",
         Bsp().defpoints(Defpoints().vertices(counting(1, 0x30))).end(),
         Bsp().defpoints(Defpoints().before_vertices(counting(1, 0x30).zeros(2)).vertices(counting(1, 0x30))).end(), 0,
         "BSP DEFPOINTS DATA ALIGNED.\n"
         "OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: DEFPOINTS VERTEX OFFSET 23.\n"},
        {"two defpoints blocks grow, the data size by both",
         Bsp().defpoints(Defpoints().vertices(counting(5))).defpoints(Defpoints().vertices(counting(7))).end(),
         Bsp()
             .defpoints(Defpoints().before_vertices(counting(3)).vertices(counting(5)))
             .defpoints(Defpoints().before_vertices(counting(1)).vertices(counting(7)))
             .end(),
         0,
         "BSP DEFPOINTS DATA ALIGNED.\nBSP DEFPOINTS DATA ALIGNED.\n"
         "OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: DEFPOINTS VERTEX OFFSET 23.\n"
         "OBJ2 BSP DATA AT OFFSET 133 STAYS UNALIGNED: DEFPOINTS VERTEX OFFSET 21.\n"},
        {"other types and sortnorm blocks of unaligned size copied, payload end padded",
         Bsp().block(7, counting(5)).sortnorm(Sortnorm().size(58)).end(),
         Bsp().block(7, counting(5)).sortnorm(Sortnorm().size(58)).end(), 1,
         "OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: BLOCK TYPE 7 OF SIZE 13.\n"
         "OBJ2 BSP DATA AT OFFSET 121 STAYS UNALIGNED: BLOCK TYPE 4 OF SIZE 58.\n"},
        {"8-byte end blocks walked as 4-byte words", Bsp().end().end().block(5, counting(8)).end(),
         Bsp().end().end().block(5, counting(8)).end(), 0, ""},
        {"an end block's type word alone at the very end", Bsp().block(5, counting(8)).end_word(),
         Bsp().block(5, counting(8)).end_word(), 0, ""},
        {"a block right behind an end block's type word",
         Bsp().end_word().defpoints(Defpoints().vertices(counting(6))).end(),
         Bsp().end_word().defpoints(Defpoints().before_vertices(counting(2)).vertices(counting(6))).end(), 0,
         "BSP DEFPOINTS DATA ALIGNED.\n"
         "OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: BLOCK TYPE 0 OF SIZE 1.\n"},
        {"no bsp data at all", Bsp(), Bsp(), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = model_of(plain(c.in).payload());
        auto expected = model_of(plain(c.expected).payload().zeros(c.payload_pad));
        auto out = bft::align(in);
        EXPECT_EQ(out.bytes, expected);
        EXPECT_EQ(out.text, bft::pass_lines(2200, in.size(), expected.size(), c.notices));
    }
}

TEST(SubmodelAlign, TranslationFieldsFromVersion2301AreCopiedWithTheHead) {
    struct Case {
        std::int32_t version;
        std::optional<bft::Translation> translation;
    };
    const Case cases[] = {{2300, std::nullopt}, {2301, bft::Translation{2, 1}}, {2400, bft::Translation{-1, 0}}};
    // Newer models end their BSP data with their last block, no end block.
    auto with_head = [](const Case& c, const Bsp& bsp) {
        Submodel s = plain(bsp);
        s.translation = c.translation;
        return s;
    };
    // A defpoints block of 31 bytes with its vertex data at 23: 32 bytes with it at 24, its first byte kept in the gap.
    const Bsp in =
        Bsp().defpoints(Defpoints().before_vertices(counting(3)).vertices(counting(8))).block(7, counting(8));
    const Bsp expected =
        Bsp()
            .defpoints(Defpoints().before_vertices(counting(3).append(counting(1))).vertices(counting(8)))
            .block(7, counting(8));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto image = Model(c.version).chunk("OBJ2", with_head(c, in).payload()).image();
        auto expected_image = Model(c.version).chunk("OBJ2", with_head(c, expected).payload()).image();
        auto out = bft::align(image);
        EXPECT_EQ(out.bytes, expected_image);
        EXPECT_EQ(out.text,
                  bft::pass_lines(c.version, image.size(), expected_image.size(), "BSP DEFPOINTS DATA ALIGNED.\n"));
    }
}

TEST(SubmodelAlign, AlignedChunkComesOutByteForByte) {
    Payload fixed = Payload().i32(2).f32(12.5f).i32(0).f32s({1, 2, 3, 0, 0, 0, -4, -5, -6, 4, 5, 6});
    Submodel s = Submodel()
                     .name("turret01")
                     .properties("$fov=180\n$xx=100")
                     .with_bsp(Bsp()
                                   .defpoints(Defpoints()
                                                  .counts(2, 2)
                                                  .before_vertices(counting(4))
                                                  .vertices(counting(24)))  // size 48, vertex offset 24
                                   .sortnorm(Sortnorm().front(56).back(80).fill(0x11))
                                   .block(3, counting(16))
                                   .end()
                                   .block(3, counting(8))
                                   .end());
    s.fixed = fixed;
    s.movement_type = 1;
    s.movement_axis = 2;
    for (std::string_view id : {"OBJ2", "SOBJ"}) {
        SCOPED_TRACE(id);
        auto in = model_of(s.payload(), id);
        auto out = bft::align(in);
        EXPECT_EQ(out.bytes, in);
        EXPECT_EQ(out.text, bft::pass_lines(2200, in.size(), in.size()));
    }
}

TEST(SubmodelAlign, SortnormOffsetsFollowTheBlocksInsertedBetween) {
    // 0: A, pre -> P at 56 (nothing grows between), post -> the first defpoints block at 104, which grows behind
    // the list's start, front -> X at 296 (both defpoints blocks lie between).
    // 56: P. 80: Q. 104: DEFPOINTS of 95, grows by 1. 207: B, back -> Q (the grown block lies between, behind
    // B), on -> the second defpoints block, front -> Y. 263: DEFPOINTS of 25, grows by 3. 296: X. 320: Y.
    auto layout = [](std::int32_t a_front, std::int32_t b_back, std::int32_t b_front, std::uint32_t def1,
                     std::uint32_t def2) {
        Bsp bsp;
        bsp.sortnorm(Sortnorm().front(a_front).pre(56).post(104));
        bsp.block(7, counting(8)).end().block(7, counting(8)).end();
        bsp.defpoints(Defpoints().before_vertices(counting(3).append(counting(def1 - 95))).vertices(counting(72)));
        bsp.end().sortnorm(Sortnorm().front(b_front).back(b_back).on(56));
        bsp.defpoints(Defpoints().before_vertices(counting(def2 - 25)).vertices(counting(5))).end();
        bsp.block(7, counting(8)).end().block(7, counting(8)).end();
        return plain(bsp);
    };
    Submodel in = layout(296, 80 - 207, 320 - 207, 95, 25);
    ASSERT_EQ(in.bsp.size(), 344u);
    // In the expected output the defpoints blocks are 96 and 28 bytes, their vertex data one and three bytes on.
    Submodel expected = layout(296 + 4, 80 - 208, 320 - 207 + 3, 96, 28);
    auto out = bft::align(model_of(in.payload()));
    EXPECT_EQ(out.bytes, model_of(expected.payload()));
}

TEST(SubmodelAlign, BspDataTheWalkCannotTakeIsCarriedOver) {
    struct Case {
        const char* name;
        Payload junk;
        std::string warning;  // after "OBJ2 BSP DATA AT OFFSET <n> "
    };
    const Case cases[] = {
        {"3 bytes after the last end block", Payload().fill(3, 0xEE),
         "(BLOCK TYPE NONE) COPIED UNCHANGED: THE CHUNK ENDS INSIDE THE BLOCK HEADER.\n"},
        {"a block header cut short", Payload().u32(7).fill(2, 0xEE),
         "(BLOCK TYPE 7) COPIED UNCHANGED: THE CHUNK ENDS INSIDE THE BLOCK HEADER.\n"},
        {"a size below 8", Bsp().header(7, 4).end().bytes,
         "(BLOCK TYPE 7) COPIED UNCHANGED: BLOCK SIZE 4 IS BELOW 8.\n"},
        {"a size of 0", Bsp().header(5, 0).end().bytes, "(BLOCK TYPE 5) COPIED UNCHANGED: BLOCK SIZE 0 IS BELOW 8.\n"},
        {"a size past the end", Bsp().header(1, 1000).end().bytes,
         "(BLOCK TYPE 1) COPIED UNCHANGED: BLOCK SIZE 1000 RUNS PAST THE END OF THE CHUNK (16 BYTES LEFT).\n"},
        {"a negative size", Bsp().header(3, 0xFFFFFFF1u).end().bytes,
         "(BLOCK TYPE 3) COPIED UNCHANGED: BLOCK SIZE 4294967281 RUNS PAST THE END OF THE CHUNK (16 BYTES LEFT).\n"},
        {"a vertex offset below 20", Bsp().defpoints(Defpoints().vertices(counting(5)).vertex_offset(8)).end().bytes,
         "(BLOCK TYPE 1) COPIED UNCHANGED: DEFPOINTS VERTEX OFFSET 8 LIES OUTSIDE 20 TO 25.\n"},
        {"a vertex offset beyond its block",
         Bsp().defpoints(Defpoints().vertices(counting(5)).vertex_offset(26)).end().bytes,
         "(BLOCK TYPE 1) COPIED UNCHANGED: DEFPOINTS VERTEX OFFSET 26 LIES OUTSIDE 20 TO 25.\n"},
        {"a defpoints block too short for its vertex offset", Bsp().header(1, 13).raw(counting(5)).end().bytes,
         "(BLOCK TYPE 1) COPIED UNCHANGED: DEFPOINTS BLOCK OF 13 BYTES IS TOO SHORT FOR ITS VERTEX OFFSET.\n"},
    };
    // A growing defpoints block first: what comes before the junk is still aligned.
    const Bsp before = Bsp().defpoints(Defpoints().vertices(counting(5))).end();
    const Bsp before_aligned = Bsp().defpoints(Defpoints().before_vertices(counting(3)).vertices(counting(5))).end();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Submodel in = plain(Bsp(before).raw(c.junk));
        auto image = model_of(in.payload());
        Submodel expected = plain(Bsp(before_aligned).raw(c.junk));
        auto expected_image = model_of(zero_filled_to_4(expected.payload()));
        std::size_t junk_at = image_bsp_start(in) + before.size();
        auto out = bft::align(image);
        EXPECT_FALSE(out.damage);
        EXPECT_EQ(out.bytes, expected_image);
        EXPECT_EQ(out.text, bft::pass_lines(2200, image.size(), expected_image.size(),
                                            "BSP DEFPOINTS DATA ALIGNED.\nOBJ2 BSP DATA AT OFFSET " +
                                                std::to_string(junk_at) + " " + c.warning +
                                                "OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: DEFPOINTS VERTEX "
                                                "OFFSET 23.\n"));
    }
}

TEST(SubmodelAlign, BrokenSortnormTreeCarriesTheBspDataOverWhole) {
    struct Case {
        const char* name;
        Bsp tree;        // behind a growing defpoints block of 25 bytes
        std::size_t at;  // offset of the breach in `tree`
        std::string what;
    };
    // SORTNORM blocks each followed by an end block, each one's front list holding the next: `n` levels deep.
    auto nested = [](int n) {
        Bsp b;
        for (int i = 0; i < n; ++i) b.sortnorm(Sortnorm().front(i + 1 < n ? 64 : 0)).end();
        return b;
    };
    const Case cases[] = {
        {"child offset past the end", Bsp().sortnorm(Sortnorm().post(64)).end(), 0,
         "A SORTNORM CHILD OFFSET OF 64 LEADS OUTSIDE THE PAYLOAD"},
        {"child offset before the payload", Bsp().sortnorm(Sortnorm().on(-2000)).end(), 0,
         "A SORTNORM CHILD OFFSET OF -2000 LEADS OUTSIDE THE PAYLOAD"},
        {"a list leading back to its own block",
         Bsp().sortnorm(Sortnorm().back(64)).end().sortnorm(Sortnorm().front(-64)).end(), 0,
         "A SORTNORM CHILD LIST LEADS BACK INTO A BLOCK IT LIES UNDER"},
        {"a list without an end block", Bsp().sortnorm(Sortnorm().front(64)).end().block(7, counting(8)), 80,
         "A SORTNORM CHILD LIST RUNS PAST THE END OF THE PAYLOAD"},
        {"a list block of size 0", Bsp().sortnorm(Sortnorm().front(64)).end().header(7, 0).end(), 64,
         "A BSP BLOCK IN A CHILD LIST HAS SIZE 0"},
        {"a list block past the end", Bsp().sortnorm(Sortnorm().front(64)).end().header(7, 20).end(), 64,
         "A BSP BLOCK IN A CHILD LIST RUNS PAST THE END OF THE PAYLOAD"},
        {"a sortnorm block whose fields run past the payload", Bsp().header(4, 40).raw(Payload().zeros(32)), 0,
         "THE SORTNORM BLOCK RUNS PAST THE END OF THE PAYLOAD"},
        {"nesting too deep", nested(600), 513 * 64, "SORTNORM BLOCKS NEST DEEPER THAN 512 LEVELS"},
    };
    const Bsp grows = Bsp().defpoints(Defpoints().vertices(counting(5)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Submodel in = plain(Bsp(grows).raw(c.tree.bytes));
        auto image = model_of(in.payload());
        auto expected = model_of(zero_filled_to_4(in.payload()));
        auto out = bft::align(image);
        EXPECT_FALSE(out.damage);
        EXPECT_EQ(out.bytes, expected);
        std::size_t at = image_bsp_start(in) + grows.size() + c.at;
        // The defpoints block in front stays as it was, and the output's walks meet it before the breach.
        EXPECT_EQ(out.text, bft::pass_lines(2200, image.size(), expected.size(),
                                            "OBJ2 BSP DATA COPIED UNCHANGED: THE SORTNORM TREE BREAKS AT OFFSET " +
                                                std::to_string(at) + ": " + c.what +
                                                ".\nOBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: BLOCK TYPE 1 OF SIZE "
                                                "25.\n"));
    }
}

TEST(SubmodelAlign, ListsMayShareTheirEndBlock) {
    // As real models lay a tree out: A's front list is B and the end block behind it, which is also B's pre list.
    // 0: A, front -> B at 64. 56: end. 64: B, pre -> 120, front -> 128. 120: end. 128: the leaf list.
    Bsp tree = Bsp().sortnorm(Sortnorm().front(64)).end().sortnorm(Sortnorm().pre(56).front(64)).end();
    tree.block(7, counting(8)).end();
    auto out =
        bft::align(model_of(plain(Bsp().defpoints(Defpoints().vertices(counting(5))).raw(tree.bytes)).payload()));
    EXPECT_EQ(out.text.find("COPIED UNCHANGED"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("BSP DEFPOINTS DATA ALIGNED."), std::string::npos);
}

// The output's walks take the lists of a tree from the input's walks where the output keeps the tree's bytes, shifted
// by what grew in front of it, and walk them afresh where something grows behind the tree's start: either way a
// block of unaligned size that only a list reaches is warned of at its offset in the input.
TEST(SubmodelAlign, ListBlocksThatStayUnalignedAreNamedAtTheirInputOffsets) {
    struct Case {
        const char* name;
        Submodel in, expected;
        std::string notices;  // in front of the warning
    };
    // Vertex offset 21 and 8 bytes of vertices: the block grows by 3, its vertex offset to 24.
    const Bsp grows = Bsp().defpoints(Defpoints().before_vertices(counting(1)).vertices(counting(8)));
    const Bsp grown =
        Bsp().defpoints(Defpoints().before_vertices(counting(1).append(counting(3))).vertices(counting(8)));
    const Bsp tree = Bsp().sortnorm(Sortnorm().front(64)).end();
    const Bsp list = Bsp().block(7, counting(5)).end();
    auto bsp = [](std::initializer_list<const Bsp*> parts) {
        Bsp b;
        for (const Bsp* part : parts) b.raw(part->bytes);
        return b;
    };
    const Case cases[] = {
        {"the tree behind the grown block", plain(bsp({&grows, &tree, &list})), plain(bsp({&grown, &tree, &list})),
         "BSP DEFPOINTS DATA ALIGNED.\n"},
        {"the tree behind the grown block and name",
         Submodel().name("hul").properties("$a=1").with_bsp(bsp({&grows, &tree, &list})),
         Submodel().name(std::string_view("hul\0", 4)).properties("$a=1").with_bsp(bsp({&grown, &tree, &list})),
         "OBJ DATA ALIGNED.\nBSP DEFPOINTS DATA ALIGNED.\n"},
        {"the grown block in the tree's list", plain(bsp({&tree, &grows, &list})), plain(bsp({&tree, &grown, &list})),
         "BSP DEFPOINTS DATA ALIGNED.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = model_of(c.in.payload());
        auto expected = model_of(zero_filled_to_4(c.expected.payload()));
        auto out = bft::align(in);
        EXPECT_EQ(out.bytes, expected);
        std::size_t at = image_bsp_start(c.in) + grows.size() + tree.size();
        EXPECT_EQ(out.text, bft::pass_lines(2200, in.size(), expected.size(),
                                            c.notices + "OBJ2 BSP DATA AT OFFSET " + std::to_string(at) +
                                                " STAYS UNALIGNED: BLOCK TYPE 7 OF SIZE 13.\n"));
    }
}

// The walk's marks of reached blocks are kept from one chunk to the next: a tree that breaks part-way must leave
// none behind, or the next chunk's sound tree, with blocks at the same offsets, would break where it does not.
TEST(SubmodelAlign, ATreeThatBreaksLeavesNoMarksForTheNextChunk) {
    const Bsp grows = Bsp().defpoints(Defpoints().vertices(counting(5)));
    // 0: a SORTNORM block whose front list reaches the block at 80, and whose last list leads outside.
    Bsp broken = Bsp(grows).raw(
        Bsp().sortnorm(Sortnorm().front(80).on(999)).end().block(7, counting(8)).block(7, counting(8)).end().bytes);
    // 16: a SORTNORM block whose front list reaches the block at 80 too.
    Bsp sound = Bsp(grows).raw(
        Bsp().block(7, counting(8)).sortnorm(Sortnorm().front(64)).end().block(7, counting(8)).end().bytes);
    auto out =
        bft::align(Model(2200).chunk("OBJ2", plain(broken).payload()).chunk("OBJ2", plain(sound).payload()).image());
    EXPECT_FALSE(out.damage);
    EXPECT_NE(out.text.find("LEADS OUTSIDE THE PAYLOAD"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("LEADS BACK"), std::string::npos) << out.text;
}

// A child list may lead back into the head, whose strings the alignment pads: its walk in the output then reads
// other bytes. Here the front list starts at the name's text, an end block (of size 7), and the padded properties
// string would move it four bytes on, onto a block that runs past the payload: the chunk is carried over unchanged.
TEST(SubmodelAlign, AListLedBackIntoTheGrowingHeadKeepsTheChunkUnchanged) {
    constexpr std::size_t name_text = 64;  // the fixed fields, then the name's length
    const Bytes text = Payload().u32(0).u32(7).u32(0x7FFFFFF0).bytes;
    Submodel in = Submodel().name(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    const auto back = static_cast<std::int32_t>(name_text) - static_cast<std::int32_t>(in.bsp_start());
    in.with_bsp(Bsp().sortnorm(Sortnorm().front(back)).end());
    auto image = model_of(in.payload());
    auto out = bft::align(image);
    EXPECT_FALSE(out.damage);
    EXPECT_EQ(out.bytes, model_of(zero_filled_to_4(in.payload())));
    EXPECT_EQ(out.text, bft::pass_lines(2200, image.size(), out.bytes.size(),
                                        "OBJ DATA ALIGNED.\nOBJ2 CHUNK AT OFFSET 8 COPIED UNCHANGED: ALIGNED, ITS "
                                        "SORTNORM TREE WOULD BREAK AT OFFSET 84: A BSP BLOCK IN A CHILD LIST RUNS "
                                        "PAST THE END OF THE PAYLOAD.\nOBJ2 BSP DATA AT OFFSET 80 STAYS UNALIGNED: "
                                        "BLOCK TYPE 0 OF SIZE 7.\n"));
    EXPECT_EQ(bft::check_align_pof(image), "");
}

TEST(SubmodelAlign, AligningTwiceChangesNothingMore) {
    // A defpoints block of 30 bytes with its vertex data at 22 comes out as 32 bytes with it at 24; the block of
    // type 7 and 11 bytes cannot be padded, and says so each time.
    Submodel in = Submodel().name("abc").with_bsp(
        Bsp().defpoints(Defpoints().before_vertices(counting(2)).vertices(counting(8))).block(7, counting(3)).end());
    auto once = bft::align(model_of(in.payload(), "SOBJ"));
    auto twice = bft::align(once.bytes);
    EXPECT_EQ(twice.bytes, once.bytes);
    // The pad bytes the first run wrote behind the last end block are taken as padding: no notice.
    EXPECT_EQ(twice.text, bft::pass_lines(2200, once.bytes.size(), once.bytes.size(),
                                          "SOBJ BSP DATA AT OFFSET 140 STAYS UNALIGNED: BLOCK TYPE 7 OF SIZE 11.\n"));
}

TEST(SubmodelAlign, DamagedHeadRefusesTheModel) {
    struct Case {
        const char* name;
        Payload payload;
        std::uint64_t offset;  // in the image; the payload starts at 16
        std::string what;
        std::int32_t version = 2200;
    };
    const Payload fixed = Payload().zeros(60);
    const Case cases[] = {
        {"shorter than the fixed block", Payload().zeros(40), 16,
         "the payload of 40 bytes is shorter than the 60-byte submodel block"},
        {"no name length", Payload(fixed).zeros(2), 76, "the chunk ends before the submodel name length"},
        {"negative name length", Payload(fixed).i32(-1).zeros(40), 76, "the submodel name length -1 is negative"},
        {"name past the end", Payload(fixed).i32(100).zeros(40), 76,
         "the submodel name of 100 bytes runs past the end of the chunk"},
        {"negative properties length", Payload(fixed).str("ab").i32(-8).zeros(40), 82,
         "the properties length -8 is negative"},
        {"properties past the end", Payload(fixed).str("ab").i32(21).zeros(20), 82,
         "the properties of 21 bytes runs past the end of the chunk"},
        {"fields cut short", Payload(fixed).str("ab").str("").zeros(15), 86,
         "the chunk ends inside the movement and BSP size fields"},
        {"fields of 20 bytes lack the translation fields of 2301", Payload(fixed).str("ab").str("").zeros(20), 86,
         "the chunk ends inside the movement and BSP size fields", 2301},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = bft::align(Model(c.version).chunk("HDR2", Payload()).chunk("OBJ2", c.payload).image());
        ASSERT_TRUE(out.damage);
        EXPECT_TRUE(out.bytes.empty());
        EXPECT_EQ(out.damage->chunk, "OBJ2");
        EXPECT_EQ(out.damage->offset, c.offset + 8);  // behind the empty HDR2 chunk
        EXPECT_EQ(out.damage->what, c.what);
    }
}

namespace {}  // namespace

// The walks' reserve of work is the model's, drawn on in chunk order: when submodel chunks are aligned by several
// workers, a chunk whose walks would draw on it is left to the pass's own thread, so that the trees the reserve
// runs out for are the same for any number of workers.
TEST(SubmodelAlign, ChunksThatDrawOnTheReserveAreJudgedAlikeByAnyNumberOfWorkers) {
    // Each chunk: a growing DEFPOINTS block, SORTNORM blocks whose lists fan out 14 levels deep (about 2^16 visits,
    // some 1.6 MB of work beyond the chunk's own share), and 100 KB of a plain block.
    Bsp fan;
    for (int i = 0; i < 14; ++i) fan.sortnorm(i + 1 < 14 ? Sortnorm().front(64).back(64) : Sortnorm()).end();
    Bsp bsp = Bsp()
                  .defpoints(Defpoints().before_vertices(counting(3)).vertices(counting(8)))
                  .raw(fan.bytes)
                  .block(7, Payload().fill(100000, 7))
                  .end();
    Model model(2200);
    for (int i = 0; i < 24; ++i) model.chunk(i % 2 ? "SOBJ" : "OBJ2", plain(bsp).payload());
    Bytes image = model.image();
    std::span<const std::uint8_t> whole = image;
    auto align_with = [&](unsigned workers) {
        bf::TextSink sink;
        Bytes out;
        bf::ByteWriter held;
        bf::StreamedResult result =
            bf::align_pof(bf::memory_source(whole), sink, bf::drain_to<bft::collect>(out), held, workers);
        EXPECT_FALSE(result.damage);
        EXPECT_TRUE(result.left_unaligned);  // the trees the reserve ran out for keep their DEFPOINTS blocks
        return std::pair(out, sink.text);
    };
    auto one = align_with(1);
    std::size_t broken = 0;
    for (std::size_t at = one.second.find("PASS THEIR BOUND"); at != std::string::npos;
         at = one.second.find("PASS THEIR BOUND", at + 1))
        ++broken;
    EXPECT_GT(broken, 0u);
    EXPECT_LT(broken, 24u);
    for (unsigned workers : {2u, 4u, 9u}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(align_with(workers), one);
    }
}
