// The string-bearing chunks through the built tool, and a round trip over the real models of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <set>

#include "builders/string_chunk_builder.hpp"
#include "inspection/strings.hpp"
#include "pof/le.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Model;
using bft::Payload;
using bft::records;
using bft::run_tool;

namespace {

// "hull" is the one string here whose length is already a multiple of four. The others, such as
// "$path01" with its 7 characters, need padding, so every chunk gives the pass something to do.
// Each call builds the same bytes again, so a test can write one copy and align another.
bft::Bytes ship() {
    return Model(2117)
        .chunk("TXTR", records({bft::texture("hull"), bft::texture("thruster01")}))
        .chunk("SPCL", records({bft::special_point("$engine", "$special=subsystem", {0, -1.2f, -10, 3})}))
        .chunk("DOCK", records({bft::dock("$name=rearming dock", 1, {{0, -4.5f, -1.9f, 0, -1, 0}})}))
        .chunk("FUEL", records({bft::thruster("$engine_subsystem=$engine", 4)}))
        .chunk("PATH", records({bft::path("$path01", "$dock01-01", {{0, -50, -1.9f, 50}})}))
        .chunk("GLOW", records({bft::glow_bank({.on_time = 100}, "$glow_texture=thrusterglow", 2)}))
        .image();
}

// Keep these ids in step with the comparisons in report_string_chunk: an id listed here but not
// handled there would count as 0 unaligned and pass unread.
const std::set<std::string, std::less<>> string_chunk_ids = {"FUEL", "GLOW", "TXTR", "SPCL", "DOCK", "PATH"};

// Runs the report of one string-bearing chunk alone; returns its unaligned count (damage included).
std::int32_t report_string_chunk(const bft::Bytes& chunk_bytes, std::int32_t version, std::string& text) {
    // The bytes are one chunk with its own header, so reading starts at 0 and not behind a file
    // header.
    bft::ImageChunk chunk = bft::read_chunk(chunk_bytes, 0);
    bf::TextSink sink;
    bf::Report report{sink, "corpus"};
    std::int32_t unaligned = 0;
    // At most one of these comparisons matches. With no match the count stays 0, the same as for
    // an aligned chunk, which is why the caller filters by string_chunk_ids first.
    if (chunk.id() == "FUEL") unaligned = bft::run_report(bf::view_fuel, report, chunk_bytes, chunk, version);
    if (chunk.id() == "GLOW") unaligned = bft::run_report(bf::view_glow, report, chunk_bytes, chunk, version);
    if (chunk.id() == "TXTR") unaligned = bft::run_report(bf::view_txtr, report, chunk_bytes, chunk, version);
    if (chunk.id() == "SPCL") unaligned = bft::run_report(bf::view_spcl, report, chunk_bytes, chunk, version);
    if (chunk.id() == "DOCK") unaligned = bft::run_report(bf::view_dock, report, chunk_bytes, chunk, version);
    if (chunk.id() == "PATH") unaligned = bft::run_report(bf::view_path, report, chunk_bytes, chunk, version);
    text = std::move(sink.text);
    return unaligned;
}

// The string-bearing chunks of a model, header and payload, in file order.
std::vector<bft::Bytes> string_chunks_of(const bft::Bytes& image) {
    std::vector<bft::Bytes> chunks;
    // The walk starts behind the 8-byte file header and needs 8 bytes for each chunk header. With
    // a single chunk of 18 payload bytes, at is 8 and end is 8 + 8 + 18 = 34, the image's size, so
    // the loop stops there.
    for (std::size_t at = 8; at + 8 <= image.size();) {
        bft::ImageChunk chunk = bft::read_chunk(image, at);
        // A declared size that overruns the image ends the walk, since the copy below would
        // otherwise use iterators past its end.
        if (!chunk.fits) break;
        std::size_t end = at + 8 + chunk.size;
        if (string_chunk_ids.contains(chunk.id()))
            chunks.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at),
                                image.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return chunks;
}

bool is_pof(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the unsigned char parameter. Folding the case lets ".POF" match too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".pof";
}

}  // namespace

TEST(StringChunksTool, AlignedShipInspectsAsAligned) {
    bft::TempDir dir;
    bft::write_file(dir / "ship.pof", ship());
    auto run = run_tool({"-align", "-fil_in", "ship.pof", "-fil_out", "out.pof"}, "", dir.path);
    auto expected = bft::align(ship());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected.text);
    EXPECT_EQ(bft::read_file(dir / "out.pof"), expected.bytes);

    auto before = run_tool({"-view", "-pof", "ship.pof"}, "", dir.path);
    EXPECT_EQ(before.status, 0);
    // The verdict line comes from the tool and not from bft::view, so it is appended here. Viewing
    // an unaligned file still ends with status 0.
    EXPECT_EQ(before.out, bft::view(ship(), "ship.pof").text + "FILE is UNALIGNED\n");
    auto after = run_tool({"-view", "-pof", "out.pof"}, "", dir.path);
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, bft::view(expected.bytes, "out.pof").text + "FILE is ALIGNED\n");
    // Spelled out by hand, so it does not depend on the in-process report it would otherwise be
    // compared with: "$path01" has 7 characters and is padded to 8.
    EXPECT_NE(after.out.find("*********** PATH NAME => LENGTH: 8 | NAME : $path01 (Aligned)\n"), std::string::npos);
}

TEST(StringChunksTool, DamagedRecordIsRefusedAndNamed) {
    bft::TempDir dir;
    // The payload is a 4-byte path count, two strings of 4 + 1 bytes and a 4-byte vertex count, 18
    // in all. It begins at offset 16, so the bad count lies at 16 + 14 = 30, the offset both
    // messages name.
    auto damaged = Model(2118).chunk("PATH", Payload().i32(1).str("a").str("b").i32(-1)).image();
    bft::write_file(dir / "bad.pof", damaged);
    auto run = run_tool({"-align", "-fil_in", "bad.pof", "-fil_out", "out.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "POF VERSION: 2118 | SIZE: 34 | STARTING...\n"
              "DAMAGED FILE bad.pof: PATH chunk at offset 30: record 1 of 1: its vertex count is negative (-1)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pof"));

    auto view = run_tool({"-view", "-pof", "bad.pof"}, "", dir.path);
    EXPECT_EQ(view.status, 1);
    // The view prints what it read before the damage, then the damage, and still closes with the
    // verdict.
    EXPECT_EQ(view.out,
              "|PSPO | 2118|->0\n"
              "|PATH | 18|->8 (Warning: Unaligned, chunk size should be 20)\n"
              "********* PATH NUM PATHS : 1 \n"
              "DAMAGED FILE bad.pof: PATH chunk at offset 30: record 1 of 1: its vertex count is negative (-1)\n"
              "\nFILE is UNALIGNED\n");
}

// Every real model: its string-bearing chunks read without damage, come out of the pass with no unaligned
// string, and a second pass leaves them byte for byte as the first wrote them.
// NaN keeps its sign and the infinities theirs, in the same words on every system: the Windows build is held to
// these lines as the Linux one is.
TEST(StringChunksTool, NanAndInfinitiesPrintAlikeOnEverySystem) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    bft::TempDir dir;
    // Values print with two decimals. 0.125 is an exact tie and rounds to the even digit, 0.12;
    // -0.0f keeps its sign; 1e30f prints as the exact value of the nearest float.
    bft::write_file(dir / "odd.pof",
                    Model(2117)
                        .chunk("SPCL", records({bft::special_point("$a", "$b", {-nan, nan, inf, -inf})}))
                        .chunk("DOCK", records({bft::dock("$d", 0, {{-inf, -0.0f, 1e30f, -nan, inf, 0.125f}})}))
                        .chunk("PATH", records({bft::path("$p", "$q", {{nan, -nan, -inf, inf}})}))
                        .image());
    auto run = run_tool({"-view", "-pof", (dir / "odd.pof").string()});
    for (const char* line : {
             "SPCL VECTOR POINT: ( -nan;nan;inf ) | RADIUS: -inf\n",
             "DOCK POINT: 1 | POSITION: ( -inf ; -0.00 ; 1000000015047466219876688855040.00 )\n",
             "DOCK POINT: 1 | NORMAL: ( -nan ; inf ; 0.12 )\n",
             "PATH VERT: 0 | POSITION: ( nan ; -nan ; -inf ) | RADIUS: inf | NUM TURRETS: 0\n",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST(StringChunksCorpus, AlignedModelsReportNoUnalignedStrings) {
    auto corpus = bft::corpus_dir();
    if (corpus.empty() || !std::filesystem::is_directory(corpus / "pof"))
        GTEST_SKIP() << "no corpus of real models; set BRICKFITTER_CORPUS to its folder";
    // Counted so that a folder without models fails at the end instead of passing with nothing
    // checked.
    int models = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "pof")) {
        if (!is_pof(entry.path())) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++models;
        auto image = bft::read_file(entry.path());
        auto once = bft::align(image);
        ASSERT_FALSE(once.damage) << bf::describe_damage(*once.damage);
        std::int32_t version = bf::load_i32(once.bytes.data() + 4);
        for (const auto& chunk_bytes : string_chunks_of(once.bytes)) {
            std::string text;
            EXPECT_EQ(report_string_chunk(chunk_bytes, version, text), 0)
                << bft::read_chunk(chunk_bytes, 0).id() << "\n"
                << text;
        }
        auto twice = bft::align(once.bytes);
        ASSERT_FALSE(twice.damage);
        // Only the string-bearing chunks are compared, because a second pass may change others:
        // the PINF note grows on each run.
        EXPECT_EQ(string_chunks_of(twice.bytes), string_chunks_of(once.bytes));
    }
    EXPECT_GT(models, 0);
}
