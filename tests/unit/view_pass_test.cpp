/*
 * Builds small model images in memory, runs them through the view pass and compares the report it
 * prints with the exact text expected. Each result carries that text, a count of unaligned or
 * damaged places and a damage flag, and the tests check the three against each other. The layout
 * sets the offsets in the expected lines: an 8-byte file header, then chunks of an 8-byte header
 * and a payload, so a payload size changed in a builder moves the offsets after it. Two tests also
 * run the align pass, one viewing its output and one checking its own messages.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "builders/bsp_builder.hpp"
#include "support/pass_runner.hpp"

using bft::Model;
using bft::Payload;

TEST(ViewPass, HeaderOnlyModelIsAligned) {
    auto v = bft::view(Model(2117).image());
    EXPECT_EQ(v.text, "|PSPO | 2117|->0\n");
    EXPECT_EQ(v.unaligned, 0);
    EXPECT_FALSE(v.damaged);
}

// Offsets add up as 8 + size per chunk: HDR2 at 8 with 6 bytes puts ACEN at 22, whose 8 bytes put
// PINF at 38. The PINF text is shown up to its first zero byte, so "junk" stays out of the report.
// The last ACEN, 8 header bytes and 1 of payload, is exactly the 9 bytes a chunk needs to be
// listed.
TEST(ViewPass, ChunkLinesMarksAndPinfText) {
    auto image = Model(2116)
                     .chunk("HDR2", Payload().zeros(6))
                     .chunk("ACEN", Payload().zeros(8))
                     .chunk("PINF", Payload().text(std::string_view("made by hand\0junk", 17)).zeros(3))
                     .chunk("SLDC", Payload().zeros(4))
                     .chunk("PINF", Payload())
                     .chunk("ACEN", Payload().zeros(1))
                     .image();
    auto v = bft::view(image);
    EXPECT_EQ(v.text,
              "|PSPO | 2116|->0\n"
              "|HDR2 | 6|->8 (Warning: Unaligned, chunk size should be 8)\n\n"
              "|ACEN | 8|->22 (Aligned)\n\n"
              "|PINF | 20|->38 (Aligned)\nmade by hand \n\n"
              "|SLDC | 4|->66 (Aligned)\n\n"
              "|PINF | 0|->78 (Aligned)\n \n\n"
              "|ACEN | 1|->86 (Warning: Unaligned, chunk size should be 4)\n\n");
    // The two are HDR2 with 6 bytes and the last ACEN with 1; an empty payload counts as aligned.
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
    // HDR2 ends at 8 + 8 + 4 = 20 and the empty ACEN takes bytes 20 to 27, which leaves 8 bytes,
    // one too few.
    EXPECT_EQ(v.text, "|PSPO | 2118|->0\n|HDR2 | 4|->8 (Aligned)\n\n");
    EXPECT_EQ(v.unaligned, 0);
}

TEST(ViewPass, DamageIsNamedAndCounted) {
    auto v = bft::view(Model(2118).chunk_declared("TXTR", 400, Payload().zeros(8)).image(), "ship.pof");
    EXPECT_EQ(
        v.text,
        "|PSPO | 2118|->0\n|TXTR | 400|->8 (Aligned)\n"
        "DAMAGED FILE ship.pof: TXTR chunk at offset 8: its payload of 400 bytes runs past the end of the file\n");
    // 400 is a multiple of 4, so the chunk line says aligned and the one counted is the damage
    // itself.
    EXPECT_EQ(v.unaligned, 1);
    EXPECT_TRUE(v.damaged);

    // A file that is no model gets its damage line in place of the report.
    struct NotAModel {
        bft::Bytes image;
        std::string line;
    };
    const NotAModel not_models[] = {
        {bft::Bytes{'P', 'S'},
         "DAMAGED FILE t.pof: not a POF model: it is 2 bytes, shorter than the 8-byte file header\n"},
        {Model(2118, "DDS ").chunk("HDR2", Payload().zeros(4)).image(),
         "DAMAGED FILE t.pof: not a POF model: it does not begin with PSPO\n"},
        {bft::Bytes(13, 'x'), "DAMAGED FILE t.pof: not a POF model: it does not begin with PSPO\n"},
    };
    for (const auto& c : not_models) {
        auto refused = bft::view(c.image, "t.pof");
        EXPECT_EQ(refused.text, c.line);
        EXPECT_NE(refused.unaligned, 0);
        EXPECT_TRUE(refused.damaged);
    }

    // Fewer than 9 bytes left hold a last chunk header all the same when its payload runs past the end.
    auto cut =
        bft::view(Model(2118).chunk("HDR2", Payload().zeros(4)).raw(Payload().text("TXTR").u32(4)).image(), "c.pof");
    // The header fills bytes 20 to 27, the end of the file, and the 4 declared bytes would end at
    // 32.
    EXPECT_EQ(cut.text,
              "|PSPO | 2118|->0\n|HDR2 | 4|->8 (Aligned)\n\n|TXTR | 4|->20 (Aligned)\n"
              "DAMAGED FILE c.pof: TXTR chunk at offset 20: its payload of 4 bytes runs past the end of the file\n");
    EXPECT_TRUE(cut.damaged);
}

TEST(ViewPass, AlignedOutputInspectsAsAligned) {
    auto image = Model(2117).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text("abc")).image();
    auto aligned = bft::align(image);
    auto v = bft::view(aligned.bytes);
    // The 5 bytes of HDR2 become 8. The 34-byte note and "abc" make 37 bytes, padded to 40, and
    // the padding does not show because the text ends at its first zero.
    EXPECT_EQ(v.unaligned, 0);
    EXPECT_NE(v.text.find("Processed with Brickfitter  v 0.3\nabc \n"), std::string::npos);
}

TEST(ViewPass, ControlBytesFromTheModelAreEscapedOnATerminalOnly) {
    bft::Submodel submodel = bft::Submodel().name("a\x7f").with_bsp(bft::Bsp().end());
    // The last chunk's name is split into two literals because B, A and D are hex digits and would
    // otherwise be read as part of the \x01 escape.
    auto image = Model(2118)
                     .chunk("\x1b[2J", Payload().zeros(5))
                     .chunk("TXTR", Payload().i32(1).str("\x1b]0;x\x07"))
                     .chunk("OBJ2", submodel.payload())
                     .chunk("PINF", Payload().text("hi\x1b[31m"))
                     .chunk_declared(
                         "\x01"
                         "BAD",
                         1000, Payload().zeros(4))
                     .image();
    struct Shown {
        std::string on_terminal, redirected;
    };
    const Shown report_lines[] = {
        {"|\\x1b[2J | 5|->8 ", "|\x1b[2J | 5|->8 "},
        {"| NAME : \\x1b]0;x\\x07 (Warning", "| NAME : \x1b]0;x\x07 (Warning"},
        {"OBJ SUBMODEL NAME : a\\x7f | LENGHT: 2 ", "OBJ SUBMODEL NAME : a\x7f | LENGHT: 2 "},
        {"\nhi\\x1b[31m \n", "\nhi\x1b[31m \n"},
        {"DAMAGED FILE m\\x1b.pof: \\x01BAD chunk at offset ",
         "DAMAGED FILE m\x1b.pof: \x01"
         "BAD chunk at offset "},
    };
    auto on_terminal = bft::view(image, "m\x1b.pof", bft::Screen::terminal);
    auto redirected = bft::view(image, "m\x1b.pof");
    for (const auto& line : report_lines) {
        EXPECT_NE(on_terminal.text.find(line.on_terminal), std::string::npos) << line.on_terminal;
        // The message names the line in its escaped form here too, so a failure prints no raw
        // control bytes.
        EXPECT_NE(redirected.text.find(line.redirected), std::string::npos) << line.on_terminal;
    }
    // Where char is signed, bytes from 128 up are negative, and c >= 0 keeps them from being
    // counted as controls.
    auto is_control = [](char c) { return (c >= 0 && c < 32 && c != '\n' && c != '\t') || c == 127; };
    EXPECT_EQ(std::count_if(on_terminal.text.begin(), on_terminal.text.end(), is_control), 0) << on_terminal.text;

    // The damaged chunk is 8 header bytes and 4 of payload, though it declares 1000.
    image.resize(image.size() - 12);  // without the damaged chunk, so that the model aligns
    const std::string notice = " CHUNK DATA ALIGNED. BASIC CHUNK ALIGNMENT WAS USED.\n";
    EXPECT_NE(bft::align(image, bft::Screen::terminal).text.find("\n\\x1b[2J" + notice), std::string::npos);
    EXPECT_NE(bft::align(image).text.find("\n\x1b[2J" + notice), std::string::npos);
}

// PINF text is read a megabyte at a time; a UTF-8 sequence across the end of a piece is judged whole.
TEST(ViewPass, PinfTextIsJudgedWholeAcrossItsPieces) {
    const std::size_t piece = std::size_t{1} << 20;
    // The first piece ends after one, two or all three bytes of the leading e2 82 ac, so the last
    // case starts the next piece at c2 9b.
    for (std::size_t before : {piece - 1, piece - 2, piece - 3}) {
        const std::string tail = "\xe2\x82\xac\xc2\x9b\x9b";
        const bft::Bytes image =
            Model(2117).chunk("PINF", Payload().text(std::string(before, 'a') + tail + std::string(4, 'b'))).image();
        const std::string text = bft::view(image, "m.pof", bft::Screen::terminal).text;
        // The euro sign is kept, while c2 9b and the lone 9b are escaped; the four b's after the
        // last escape are the text's own.
        EXPECT_NE(text.find("aa\xe2\x82\xac\\xc2\\x9b\\x9bbbbb \n"), std::string::npos) << before;
    }
}
