// Models stored in LZ41 containers, from the command line: aligned inside their compression in every form, judged
// by their plain bytes, and refused with one line when the container does not hold together.
#include <gtest/gtest.h>

#include <filesystem>

#include "builders/vp_builder.hpp"
#include "lz4/lz41_container.hpp"
#include "pof/le.hpp"
#include "support/lz4_builder.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;
namespace fs = std::filesystem;

namespace {

// A model of several blocks of 256 bytes, unaligned so the pass has work: chunks of 5 and 300 bytes.
Bytes plain_model() {
    return Model(2117)
        .chunk("HDR2", Payload().fill(5, 3))
        .chunk("ACEN", Payload().fill(300, 7))
        .chunk("PINF", Payload().text("made for the compressed tests"))
        .image();
}

std::string s(const fs::path& p) { return p.string(); }

Bytes decoded(const Bytes& container) {
    auto result = bf::decode_lz41(container);
    EXPECT_FALSE(result.fault) << result.fault->what;
    return result.plain;
}

std::uint32_t block_size_of(const Bytes& container) { return bf::load_u32(container.data() + container.size() - 4); }

std::string compressed_line(const Bytes& container, std::size_t plain) {
    return "LZ41 COMPRESSED: " + std::to_string(container.size()) + " BYTES, " + std::to_string(plain) +
           " BYTES PLAIN\n";
}

}  // namespace

TEST(Compressed, AFileIsAlignedInsideItsContainer) {
    bft::TempDir dir;
    const Bytes plain = plain_model();
    const Bytes container = bft::encode_container(plain, 256);
    bft::write_file(dir / "c.pof", container);
    auto run = run_tool({"-align", "-fil_in", s(dir / "c.pof"), "-fil_out", s(dir / "out.pof")});
    ASSERT_EQ(run.status, 0) << run.out;
    const Bytes out = bft::read_file(dir / "out.pof");
    auto alone = bft::align(plain);
    EXPECT_EQ(decoded(out), alone.bytes);
    EXPECT_EQ(out, bft::encode_container(alone.bytes, 256));  // offset[0] = 4, the input's block size
    EXPECT_EQ(block_size_of(out), 256u);
    std::string pass = alone.text.substr(0, alone.text.size() - 1);  // without the blank line that ends the model
    EXPECT_EQ(run.out, compressed_line(container, plain.size()) + pass +
                           "LZ41 COMPRESSED AGAIN: " + std::to_string(out.size()) + " BYTES\n\n");

    auto view = run_tool({"-view", "-pof", s(dir / "out.pof")});
    EXPECT_EQ(view.out, compressed_line(out, alone.bytes.size()) + bft::view(alone.bytes, s(dir / "out.pof")).text +
                            "FILE is ALIGNED\n");
    EXPECT_EQ(run_tool({"-check", "-pof", s(dir / "c.pof")}).out, "would align " + s(dir / "c.pof") + "\n");
    EXPECT_EQ(run_tool({"-check", "-pof", s(dir / "out.pof")}).status, 0);
}

// The engine's reader passes over bytes before the first block and between the last block and the table, and
// takes blocks of 17 bytes; the container written again has no such bytes.
TEST(Compressed, ContainersAtTheEnginesEdgesAreAlignedIntoPlainOnes) {
    bft::TempDir dir;
    const Bytes plain = plain_model();
    const Bytes aligned = bft::align(plain).bytes;
    const std::pair<Bytes, std::uint32_t> cases[] = {
        {bft::lz41_of(plain, 256).slack(37).image(), 256},
        {bft::lz41_of(plain, 256).gap(2).slack(1).image(), 256},
        {bft::encode_container(plain, 17), 17},
    };
    for (const auto& [container, block_size] : cases) {
        SCOPED_TRACE(block_size);
        bft::write_file(dir / "c.pof", container);
        auto run = run_tool({"-align", "-fil_in", s(dir / "c.pof"), "-fil_out", s(dir / "out.pof")});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(bft::read_file(dir / "out.pof"), bft::encode_container(aligned, block_size));
        EXPECT_EQ(run_tool({"-check", "-pof", s(dir / "out.pof")}).status, 0);
    }
}

// Each check of the container, in order; the first that fails names the damage, and nothing else is printed.
TEST(Compressed, AContainerThatDoesNotHoldTogetherIsDamage) {
    const Bytes plain = plain_model();
    const bft::Lz41 sound = bft::lz41_of(plain, 256);
    const std::size_t n = sound.blocks.size();
    Bytes bad_block = sound.blocks[1];
    bad_block.pop_back();  // its last literal lost: the block ends short
    struct Case {
        const char* name;
        Bytes file;
        std::string what;
    };
    const Case cases[] = {
        {"signature alone", bft::to_bytes("LZ41abcd"), "shorter than its trailer"},
        {"plain size 0", bft::Lz41(sound).plain_size(0).image(), "plain size 0 out of range"},
        {"block size 0", bft::Lz41(sound).block_size(0).image(), "block size 0 out of range"},
        {"block size 16", bft::Lz41(sound).block_size(16).image(), "block size 16 out of range"},
        {"a count that does not fit", bft::Lz41(sound).count(static_cast<std::int32_t>(n)).image(),
         std::to_string(n) + " offsets for " + std::to_string(plain.size()) + " bytes in blocks of 256"},
        {"offsets out of order", bft::Lz41(sound).offsets(std::vector<std::int32_t>(n + 1, 4)).image(),
         "offsets out of order"},
        {"a block that does not decode",
         [&] {
             bft::Lz41 broken = sound;
             broken.blocks[1] = bad_block;
             return broken.image();
         }(),
         "block 1 does not decode to " + std::to_string(plain.size() - 256) + " bytes"},
        // The pass stops at the plain model's own damage in block 0; the broken block after it is still named.
        {"a block that does not decode behind the plain model's damage",
         [&] {
             bft::Lz41 broken = bft::lz41_of(Model(2117)
                                                 .chunk("HDR2", Payload().fill(5, 3))
                                                 .chunk_declared("TXTR", 4096, Payload().fill(600, 9))
                                                 .image(),
                                             256);
             broken.blocks[2].pop_back();
             return broken.image();
         }(),
         "block 2 does not decode to 117 bytes"},
    };
    bft::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bft::write_file(dir / "c.pof", c.file);
        const std::string line = "DAMAGED FILE " + s(dir / "c.pof") + ": LZ41 container: " + c.what + "\n";
        for (const char* threads : {"1", "6"}) {
            auto align =
                run_tool({"-align", "-fil_in", s(dir / "c.pof"), "-fil_out", s(dir / "out.pof"), "-threads", threads});
            EXPECT_EQ(align.out, line) << threads;
            EXPECT_EQ(align.status, 1);
            EXPECT_FALSE(fs::exists(dir / "out.pof"));
        }
        auto view = run_tool({"-view", "-pof", s(dir / "c.pof")});
        EXPECT_EQ(view.out, line + "FILE is UNALIGNED\n");
        EXPECT_EQ(view.status, 1);
        auto check = run_tool({"-check", "-pof", s(dir / "c.pof")});
        EXPECT_EQ(check.out, line);
        EXPECT_EQ(check.status, 3);
    }
}

// Inside an archive a compressed model is aligned too; a damaged container, or one whose plain model the pass
// refuses, is carried over unchanged.
TEST(Compressed, ArchiveMembersAreAlignedInsideTheirContainers) {
    const Bytes plain = plain_model();
    const Bytes container = bft::encode_container(plain, 512);
    const Bytes wreck = bft::lz41_of(plain, 512).count(7).image();
    const Bytes refused_plain = Model(2117).chunk_declared("TXTR", 99, Payload().zeros(4)).image();
    const Bytes refused = bft::encode_container(refused_plain, 64);
    bft::TempDir dir;
    bft::write_file(dir / "a.vp", bft::Vp()
                                      .member("ship.pof", container, 5)
                                      .member("wreck.pof", wreck, 6)
                                      .member("refused.pof", refused, 7)
                                      .member("notes.txt", bft::to_bytes("LZ41 in a text"), 8)
                                      .image());
    auto run = run_tool({"-align", "-vp_in", s(dir / "a.vp"), "-vp_out", s(dir / "b.vp")});
    EXPECT_EQ(run.status, 1);
    auto out = bft::parse_vp(bft::read_file(dir / "b.vp"));
    ASSERT_EQ(out.entries.size(), 4u);
    const Bytes archive = bft::read_file(dir / "b.vp");
    EXPECT_EQ(decoded(bft::member_bytes(archive, out.entries[0])), bft::align(plain).bytes);
    EXPECT_EQ(bft::member_bytes(archive, out.entries[1]), wreck);
    EXPECT_EQ(bft::member_bytes(archive, out.entries[2]), refused);
    EXPECT_EQ(bft::member_bytes(archive, out.entries[3]), bft::to_bytes("LZ41 in a text"));
    EXPECT_NE(run.out.find("DAMAGED FILE wreck.pof: LZ41 container: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(compressed_line(refused, refused_plain.size()) + "POF VERSION: 2117"), std::string::npos)
        << run.out;
}

// The output depends on the bytes alone, not on how many workers made it: the models of a folder, or the blocks of
// one model.
TEST(Compressed, WorkersDoNotChangeTheContainers) {
    bft::TempDir dir;
    bft::write_file(dir / "one.pof", bft::encode_container(plain_model(), 64));
    const Bytes expected = bft::encode_container(bft::align(plain_model()).bytes, 64);
    for (const char* threads : {"1", "6"}) {
        const fs::path out = dir / ("one-" + std::string(threads) + ".pof");
        auto run = run_tool({"-align", "-fil_in", s(dir / "one.pof"), "-fil_out", s(out), "-threads", threads});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(bft::read_file(out), expected) << threads << " workers";
    }
    fs::create_directories(dir / "in");
    for (int i = 0; i < 12; ++i)
        bft::write_file(dir / "in" / ("m" + std::to_string(i) + ".pof"),
                        bft::encode_container(plain_model(), static_cast<std::uint32_t>(64 << (i % 4))));
    for (const char* threads : {"1", "6"}) {
        fs::create_directories(dir / threads);
        auto run = run_tool({"-align", "-fol_in", s(dir / "in"), "-fol_out", s(dir / threads), "-threads", threads});
        EXPECT_EQ(run.status, 0);
    }
    for (int i = 0; i < 12; ++i) {
        std::string name = "m" + std::to_string(i) + ".pof";
        EXPECT_EQ(bft::read_file(dir / "1" / name), bft::read_file(dir / "6" / name)) << name;
    }
}
