#include <gtest/gtest.h>

#include "support/pass_runner.hpp"

using bft::Model;
using bft::Payload;

TEST(ViewPass, HeaderOnlyModelIsAligned) {
    auto v = bft::view(Model(2117).image());
    EXPECT_EQ(v.text, "|PSPO | 2117|->0\n");
    EXPECT_EQ(v.unaligned, 0);
    EXPECT_FALSE(v.damaged);
}

TEST(ViewPass, ChunkLinesMarksAndPinfText) {
    auto image = Model(2116, std::string_view("AB\0D", 4))
                     .chunk("HDR2", Payload().zeros(6))
                     .chunk("ACEN", Payload().zeros(8))
                     .chunk("PINF", Payload().text(std::string_view("made by hand\0junk", 17)).zeros(3))
                     .chunk("SLDC", Payload().zeros(4))
                     .chunk("PINF", Payload())
                     .chunk("ACEN", Payload().zeros(1))
                     .image();
    auto v = bft::view(image);
    EXPECT_EQ(v.text,
              "|AB | 2116|->0\n"
              "|HDR2 | 6|->8 (Warning: Unaligned, chunk size should be 8)\n\n"
              "|ACEN | 8|->22 (Aligned)\n\n"
              "|PINF | 20|->38 (Aligned)\nmade by hand \n\n"
              "|SLDC | 4|->66 (Aligned)\n\n"
              "|PINF | 0|->78 (Aligned)\n \n\n"
              "|ACEN | 1|->86 (Warning: Unaligned, chunk size should be 4)\n\n");
    EXPECT_EQ(v.unaligned, 2);
}

TEST(ViewPass, UnalignedPinfCountsTwice) {
    auto v = bft::view(Model(2118).chunk("PINF", Payload().text("0123456789")).image());
    EXPECT_EQ(v.unaligned, 2);
    EXPECT_EQ(v.text,
              "|PSPO | 2118|->0\n|PINF | 10|->8 (Warning: Unaligned, chunk size should be 12)\n0123456789 \n\n");
}

TEST(ViewPass, ShortTailIsPassedOverSilently) {
    // An empty chunk that ends exactly at the end of the image leaves fewer than 9 bytes: it is not listed.
    auto v = bft::view(Model(2118).chunk("HDR2", Payload().zeros(4)).chunk("ACEN", Payload()).image());
    EXPECT_EQ(v.text, "|PSPO | 2118|->0\n|HDR2 | 4|->8 (Aligned)\n\n");
    EXPECT_EQ(v.unaligned, 0);
}

TEST(ViewPass, DamageIsNamedAndCounted) {
    auto v = bft::view(Model(2118).chunk_declared("TXTR", 400, Payload().zeros(8)).image(), "ship.pof");
    EXPECT_EQ(
        v.text,
        "|PSPO | 2118|->0\n|TXTR | 400|->8 (Aligned)\n"
        "DAMAGED FILE ship.pof: TXTR chunk at offset 8: its payload of 400 bytes runs past the end of the file\n");
    EXPECT_EQ(v.unaligned, 1);
    EXPECT_TRUE(v.damaged);

    auto tiny = bft::view(bft::Bytes{'P', 'S'}, "t.pof");
    EXPECT_EQ(tiny.text, "DAMAGED FILE t.pof: FILE at offset 0: the file is 2 bytes, shorter than its 8-byte header\n");
    EXPECT_NE(tiny.unaligned, 0);
}

TEST(ViewPass, AlignedOutputInspectsAsAligned) {
    auto image = Model(2117).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text("abc")).image();
    auto aligned = bft::align(image);
    auto v = bft::view(aligned.bytes);
    EXPECT_EQ(v.unaligned, 0);
    EXPECT_NE(v.text.find("Processed with Brickfitter  v 0.3\nabc \n"), std::string::npos);
}
