#include <gtest/gtest.h>

#include <vector>

#include "alignment/version.hpp"
#include "builders/shield_builder.hpp"
#include "pof/le.hpp"
#include "support/pass_runner.hpp"
#include "unit/expect_refused.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;

namespace {

const std::string pinf_note = "Processed with Brickfitter  v 0.3\n";
const std::string raised_line = "VERSION 2118 RAISED TO 2200.\n";

// Gun or missile banks: for each bank its point count, then `point_size` bytes a point.
Payload banks(const std::vector<int>& points, std::size_t point_size) {
    Payload p;
    p.i32(static_cast<std::int32_t>(points.size()));
    for (int n : points) p.i32(n).fill(static_cast<std::size_t>(n) * point_size, 0x3F);
    return p;
}

Payload slc2_tree() { return bft::shield_tree({bft::slc2_leaf(1, Payload().zeros(4), 1)}); }
Payload sldc_tree() { return bft::shield_tree({bft::sldc_leaf(1, Payload().zeros(4), 1)}); }

std::int32_t version_of(const Bytes& image) { return bf::load_i32(image.data() + 4); }

}  // namespace

TEST(VersionRaise, PointChunksReadAs24BytePoints) {
    const struct {
        const char* name;
        Payload payload;
        bool reads;
    } cases[] = {
        {"no banks", Payload().i32(0), true},
        {"two banks of 24-byte points", banks({2, 3}, 24), true},
        {"empty banks", banks({0, 0, 0}, 24), true},
        {"three bytes behind the last point", banks({1}, 24).zeros(3), true},
        {"four bytes behind the last point", banks({1}, 24).zeros(4), false},
        {"28-byte points", banks({2, 1}, 28), false},
        {"one 28-byte point reads as 24 with 4 behind", banks({1}, 28), false},
        {"negative bank count", Payload().i32(-1), false},
        {"negative point count", Payload().i32(1).i32(-2), false},
        {"bank past the end", Payload().i32(1).i32(1).zeros(20), false},
        {"bank count past the end", Payload().i32(3).i32(0), false},
        {"no room for the bank count", Payload().zeros(3), false},
        {"huge point count", Payload().i32(1).i32(0x7FFFFFFF).zeros(24), false},
    };
    for (const auto& c : cases) EXPECT_EQ(bf::holds_24_byte_points(c.payload.bytes), c.reads) << c.name;
}

// 2117 is raised; a 2118 model is raised only when its points are 24 bytes and it carries the mark of the earlier
// numbering (an SLC2 tree) or no SLDC tree to tell it from one; every other version stays. The PINF note marks
// nothing, since every run writes it.
TEST(VersionRaise, WhichModelsAreRaised) {
    const Payload note = Payload().text(pinf_note).text("made by hand");
    const struct {
        const char* name;
        Model in;
        std::int32_t out_version;
    } cases[] = {
        {"2117", Model(2117).chunk("GPNT", banks({1}, 28)), 2200},
        {"2118 with an sldc tree and 24-byte points",
         Model(2118).chunk("GPNT", banks({1}, 24)).chunk("SLDC", sldc_tree()), 2118},
        {"2118 with an sldc tree and the note", Model(2118).chunk("PINF", note).chunk("SLDC", sldc_tree()), 2118},
        {"2118 with no shield tree and no points", Model(2118).chunk("PINF", Payload().text("x")), 2200},
        {"2118 with no shield tree and 24-byte points", Model(2118).chunk("GPNT", banks({1}, 24)), 2200},
        {"2118 with slc2 and 24-byte points",
         Model(2118).chunk("GPNT", banks({2}, 24)).chunk("MPNT", banks({1, 1}, 24)).chunk("SLC2", slc2_tree()), 2200},
        {"2118 with no shield tree and 28-byte missile points",
         Model(2118).chunk("MPNT", banks({2}, 28)).chunk("PINF", note), 2118},
        {"2118 with slc2 and 28-byte gun points", Model(2118).chunk("SLC2", slc2_tree()).chunk("GPNT", banks({3}, 28)),
         2118},
        {"2116 with slc2", Model(2116).chunk("SLC2", slc2_tree()), 2116},
        {"2119 with the note", Model(2119).chunk("PINF", note), 2119},
        {"2200", Model(2200).chunk("SLC2", slc2_tree()), 2200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = Model(c.in).image();
        auto out = bft::align(in);
        ASSERT_FALSE(out.damage) << bf::describe_damage(*out.damage);
        EXPECT_EQ(version_of(out.bytes), c.out_version);
        bool old_numbering = version_of(in) == 2118 && c.out_version == 2200;
        EXPECT_EQ(out.text.find(raised_line) != std::string::npos, old_numbering);
        if (old_numbering) {
            EXPECT_NE(out.text.find(raised_line + "FINISHED. NEW SIZE IS: "), std::string::npos);
        }
    }
}

// A model aligned by an earlier release: 2118 with its SLDC chunk padded and the converted SLC2 tree behind it.
TEST(VersionRaise, EarlierOutputKeepsOneShieldTree) {
    auto in = Model(2118)
                  .chunk("PINF", Payload().text(pinf_note).text("abc").zeros(3))
                  .chunk("SLDC", sldc_tree().zeros(3))
                  .chunk("SLC2", slc2_tree())
                  .image();
    auto out = bft::align(in);
    ASSERT_FALSE(out.damage) << bf::describe_damage(*out.damage);
    auto expected = Model(2200)
                        .chunk("PINF", Payload().text(pinf_note).text(pinf_note).text("abc").zeros(5))
                        .chunk("SLC2", slc2_tree())
                        .image();
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(out.text,
              bft::pass_lines(2118, in.size(), expected.size(), "SLDC DATA REPLACED BY SLC2.\n" + raised_line));
}

// Whatever the pass writes is final: aligning it again only adds another note.
TEST(VersionRaise, AligningTheOutputAgainOnlyAddsANote) {
    const Model cases[] = {
        Model(2117).chunk("SLDC", sldc_tree()).chunk("PINF", Payload().text("p")).chunk("GPNT", banks({1}, 24)),
        Model(2117).chunk("SLDC", sldc_tree()).chunk("SLC2", slc2_tree()).chunk("PINF", Payload()),
        Model(2118).chunk("SLDC", sldc_tree()).chunk("SLC2", slc2_tree()).chunk("PINF", Payload().text(pinf_note)),
    };
    for (const auto& model : cases) {
        auto once = bft::align(Model(model).image());
        ASSERT_FALSE(once.damage);
        auto twice = bft::align(once.bytes);
        ASSERT_FALSE(twice.damage);
        EXPECT_EQ(version_of(twice.bytes), 2200);
        EXPECT_EQ(twice.bytes.size(), once.bytes.size() + 36);  // the note and two zero bytes
        EXPECT_EQ(twice.text, bft::pass_lines(2200, once.bytes.size(), twice.bytes.size()));
    }
}

// A 2118 model the pass keeps carries the note afterwards, which must not make the next run raise it: aligning
// its output again keeps it too, and only adds another note.
TEST(VersionRaise, A2118KeptOnceIsKeptAgain) {
    auto in = Model(2118).chunk("PINF", Payload().text("kept")).chunk("SLDC", sldc_tree()).image();
    auto once = bft::align(in);
    ASSERT_FALSE(once.damage);
    EXPECT_EQ(version_of(once.bytes), 2118);
    auto twice = bft::align(once.bytes);
    ASSERT_FALSE(twice.damage);
    EXPECT_EQ(version_of(twice.bytes), 2118);
    EXPECT_EQ(twice.bytes.size(), once.bytes.size() + 36);
    EXPECT_EQ(twice.text, bft::pass_lines(2118, once.bytes.size(), twice.bytes.size()));
}
