/*
 * Feeds hand-built models to the whole-image alignment pass and compares both the resulting bytes
 * and the printed lines with expectations built by the same Model and Payload helpers. The cases
 * go from a bare file header over single chunks to chunks in a row, a second pass over the first
 * one's output, a short tail and framing that must be refused. Expected padding is spelled out as
 * literal zero counts, so the tests do not repeat the pass's own arithmetic. The tests share
 * constants but no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "pof/le.hpp"
#include "support/pass_runner.hpp"
#include "unit/expect_refused.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;

namespace {

// These 34 bytes go in front of a PINF payload. The expected paddings follow from that length: the
// old payload is rounded up to a multiple of 4, and the note takes 2 more bytes to reach 36. A
// payload of 10 thus becomes 12 + 36 = 48, which is why its case ends in 4 zeros although 34 + 10
// is already a multiple of 4. Changing the text means working out every zero count behind it
// again.
const std::string pinf_note = "Processed with Brickfitter  v 0.3\n";

// 8 plus, for every chunk, 8 and its size field: what a well-framed output must add up to.
std::size_t framed_size(const Bytes& image) {
    // Starts behind the 8-byte file header. A tail too short for a chunk header makes the result
    // smaller than the image, and a size field that reaches too far makes it larger, so equality
    // rules out both.
    std::size_t at = 8;
    while (at + 8 <= image.size()) at += 8 + bf::load_u32(image.data() + at + 4);
    return at;
}

}  // namespace

TEST(AlignPass, FileHeaderIsCopiedAndOnly2117IsRaised) {
    // 2116 and 2200 on either side show that 2117 is matched exactly, not as a lower bound; -5
    // shows that a negative version passes through untouched.
    for (std::int32_t version : {2116, 2117, 2200, 2301, -5}) {
        auto out = bft::align(Model(version).image());
        std::int32_t expected = version == 2117 ? 2200 : version;
        EXPECT_EQ(out.bytes, Model(expected).image()) << version;
        // The printed lines name the version read from the input, so 2117 is expected here even
        // though the output holds 2200.
        EXPECT_EQ(out.text, bft::pass_lines(version, 8, 8)) << version;
    }
}

struct ChunkCase {
    const char* name;
    std::string id;
    Payload in;
    Payload expected;
    std::string notices;
};

TEST(AlignPass, BasicAlignmentPinfNoteAndSlc2Copy) {
    // IDs with a zero byte need the explicit length of 4, since a string built from the bare
    // literal would end at that zero. The notices then print only the letters before it.
    const ChunkCase cases[] = {
        {"unknown size 5 padded", "ABCD", Payload().text("12345"), Payload().text("12345").zeros(3),
         "ABCD CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"},
        {"aligned chunk unchanged", "HDR2", Payload().text("12345678"), Payload().text("12345678"), ""},
        {"empty chunk unchanged", "ACEN", Payload(), Payload(), ""},
        {"lower-case fuel is not fuel", "fuel", Payload().i32(1).text("ab"), Payload().i32(1).text("ab").zeros(2),
         "fuel CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"},
        {"eye with a leading space", " EYE", Payload().u8(9), Payload().u8(9).zeros(3),
         " EYE CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"},
        {"a zero byte ends the id: no pinf", std::string("PI\0F", 4), Payload().text("abc"),
         Payload().text("abc").zeros(1), "PI CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"},
        {"three letters of pinf are no pinf", std::string("PIN\0", 4), Payload().text("abc"),
         Payload().text("abc").zeros(1), "PIN CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"},
        {"slc2 copied as it is", "SLC2", Payload().text("123456"), Payload().text("123456"),
         "SLC2 CHUNK AT OFFSET 8 STAYS UNALIGNED: SIZE 6.\n"},
        {"pinf of 10", "PINF", Payload().text("0123456789"), Payload().text(pinf_note).text("0123456789").zeros(4),
         "PINF DATA ALIGNED.\n"},
        {"pinf of 8", "PINF", Payload().text("01234567"), Payload().text(pinf_note).text("01234567").zeros(2), ""},
        {"pinf of 0", "PINF", Payload(), Payload().text(pinf_note).zeros(2), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = Model(2200).chunk(c.id, c.in).image();
        auto expected = Model(2200).chunk(c.id, c.expected).image();
        auto out = bft::align(in);
        EXPECT_EQ(out.bytes, expected);
        // The expected text takes the size before and after the pass, so a wrong total in the
        // printed lines fails even when the bytes match.
        EXPECT_EQ(out.text, bft::pass_lines(2200, in.size(), expected.size(), c.notices));
    }
}

TEST(AlignPass, ChunksFollowOneAnotherAndTheOutputIsWellFramed) {
    auto in = Model(2117)
                  .chunk("HDR2", Payload().zeros(7))
                  .chunk("PINF", Payload().text("abc"))
                  .chunk("SLC2", Payload().zeros(6))
                  .chunk("XXXX", Payload().zeros(1))
                  .image();
    // The offset in the SLC2 notice is the one in the input: 8 + 15 for HDR2 + 11 for PINF = 34.
    // In the output the chunk starts at 72, because the two before it have grown.
    auto out = bft::align(in);
    auto expected = Model(2200)
                        .chunk("HDR2", Payload().zeros(8))
                        .chunk("PINF", Payload().text(pinf_note).text("abc").zeros(3))
                        .chunk("SLC2", Payload().zeros(6))
                        .chunk("XXXX", Payload().zeros(4))
                        .image();
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(framed_size(out.bytes), out.bytes.size());
    EXPECT_EQ(out.text, bft::pass_lines(2117, in.size(), expected.size(),
                                        "HDR2 CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"
                                        "PINF DATA ALIGNED.\n"
                                        "SLC2 CHUNK AT OFFSET 34 STAYS UNALIGNED: SIZE 6.\n"
                                        "XXXX CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n"));
}

TEST(AlignPass, AligningTwiceOnlyAddsAnotherPinfNote) {
    for (std::int32_t version : {2116, 2117, 2200}) {
        SCOPED_TRACE(version);
        auto in = Model(version).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text("x")).image();
        auto once = bft::align(in);
        auto twice = bft::align(once.bytes);
        std::int32_t out_version = version == 2117 ? 2200 : version;
        // The first pass turns the 1-byte PINF payload into 4 + 36 = 40 bytes, the second into 40
        // + 36 = 76: two notes of 34, the x and 5 + 2 zeros.
        auto expected = Model(out_version)
                            .chunk("HDR2", Payload().zeros(8))
                            .chunk("PINF", Payload().text(pinf_note).text(pinf_note).text("x").zeros(7))
                            .image();
        EXPECT_EQ(twice.bytes, expected);
        // No notices are expected, since the first pass left both payload sizes multiples of 4.
        EXPECT_EQ(twice.text, bft::pass_lines(out_version, once.bytes.size(), expected.size()));
    }
}

// Guards against sizing the output as a multiple of the input: the added note is a fixed cost that
// outweighs a model this small.
TEST(AlignPass, TinyModelWithPinfGrowsPastTwiceItsSize) {
    auto in = Model(2118).chunk("PINF", Payload()).image();  // 16 bytes in, 52 out
    auto out = bft::align(in);
    EXPECT_EQ(out.bytes.size(), 52u);
    EXPECT_FALSE(out.damage);
}

TEST(AlignPass, ShortTailIsCarriedOverAndNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {"tail", "4 TRAILING BYTES AFTER THE LAST CHUNK COPIED UNCHANGED.\n"},
        {"t", "1 TRAILING BYTE AFTER THE LAST CHUNK COPIED UNCHANGED.\n"},
    };
    // Fewer than 8 bytes cannot hold a chunk header, so they count as a tail and not as damage.
    // The output equals the input because the HDR2 payload of 4 needs no padding.
    for (auto [tail, notice] : cases) {
        auto in = Model(2200).chunk("HDR2", Payload().zeros(4)).raw(Payload().text(tail)).image();
        auto out = bft::align(in);
        EXPECT_EQ(out.bytes, in) << tail;
        EXPECT_EQ(out.text, bft::pass_lines(2200, in.size(), in.size(), notice)) << tail;
    }
}

TEST(AlignPass, DamagedFramingIsRefused) {
    struct Case {
        const char* name;
        Bytes image;
        std::string description;
    };
    // The second chunk starts at 8 + 8 + 4 = 20. With 0xFFFFFFF0 declared, its end at 28 +
    // 4294967280 would wrap to 12 in 32 bits and seem to lie inside the file. The chunk named FILE
    // matters because damage to the file as a whole carries that same name, and the two must still
    // be described differently.
    const Case cases[] = {
        {"short file", Bytes{'P', 'S', 'P'}, "not a POF model: it is 3 bytes, shorter than the 8-byte file header"},
        // The engine reads no file that does not begin with the signature.
        {"another signature", Model(2118, "\x01\xFFz!").chunk("HDR2", Payload().zeros(4)).image(),
         "not a POF model: it does not begin with PSPO"},
        {"a signature in lower case", Model(2118, "pspo").image(), "not a POF model: it does not begin with PSPO"},
        {"4096 zero bytes", Bytes(4096, 0), "not a POF model: it does not begin with PSPO"},
        {"a last header whose payload runs past the end, 8 bytes before it",
         Model(2118).chunk("HDR2", Payload().zeros(4)).raw(Payload().text("TXTR").u32(4)).image(),
         "TXTR chunk at offset 20: its payload of 4 bytes runs past the end of the file"},
        {"payload past the end",
         Model(2118).chunk("HDR2", Payload().zeros(4)).chunk_declared("TXTR", 0xFFFFFFF0, Payload().zeros(12)).image(),
         "TXTR chunk at offset 20: its payload of 4294967280 bytes runs past the end of the file"},
        {"chunk named FILE past the end", Model(2118).chunk_declared("FILE", 9, Payload().zeros(4)).image(),
         "FILE chunk at offset 8: its payload of 9 bytes runs past the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(bft::align(c.image), c.description);
    }
}
