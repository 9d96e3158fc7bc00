// Runs the built executable on single files and compares its output and files byte for byte.
#include <gtest/gtest.h>

#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Model;
using bft::Payload;
using bft::run_tool;

namespace {

bft::Bytes sample() {
    return Model(2117).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text("hand made")).image();
}

}  // namespace

TEST(SingleFile, AlignWritesTheAlignedModelAndPrintsThePassLines) {
    bft::TempDir dir;
    bft::write_file(dir / "in.pof", sample());
    auto run = run_tool({"-align", "-fil_in", (dir / "in.pof").string(), "-fil_out", (dir / "out.pof").string()});
    auto expected = bft::align(sample());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected.text);  // no console clear when the output is not a terminal
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(bft::read_file(dir / "out.pof"), expected.bytes);
    EXPECT_EQ(bft::read_file(dir / "in.pof"), sample());
}

TEST(SingleFile, SameFileUnderTwoNamesIsRewrittenInPlace) {
    bft::TempDir dir;
    bft::write_file(dir / "a.pof", sample());
    auto run = run_tool({"-align", "-fil_in", "a.pof", "-fil_out", "./a.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(bft::read_file(dir / "a.pof"), bft::align(sample()).bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);  // no temporary left behind
}

TEST(SingleFile, RefusalsLeaveEveryFileUntouched) {
    bft::TempDir dir;
    bft::write_file(dir / "a.pof", sample());
    auto damaged = Model(2118).chunk_declared("TXTR", 99, Payload().zeros(4)).image();
    bft::write_file(dir / "bad.pof", damaged);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"-align", "-fil_in", "a.pof", "-fil_out", "a.pof"}, "In and out folders cant be the same.", 1},
        {{"-align", "-fil_in", "missing.pof", "-fil_out", "b.pof"}, "CANT OPEN FILE.", 1},
        {{"-align", "-fil_in", "bad.pof", "-fil_out", "b.pof"},
         "POF VERSION: 2118 | SIZE: 20 | STARTING...\n"
         "DAMAGED FILE bad.pof: TXTR chunk at offset 8: its payload of 99 bytes runs past the end of the file\n",
         1},
        {{"-align", "-fil_in", "a.pof", "-fil_out", "no/such/dir/b.pof"}, "", 1},
        {{"-view", "-pof", "missing.pof"}, "CANT OPEN FILE.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        auto run = run_tool(c.args, "", dir.path);
        EXPECT_EQ(run.status, c.status);
        if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out);
        }
    }
    EXPECT_EQ(bft::read_file(dir / "a.pof"), sample());
    EXPECT_EQ(bft::read_file(dir / "bad.pof"), damaged);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.pof"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

TEST(SingleFile, UnwritableOutputIsNamed) {
    bft::TempDir dir;
    bft::write_file(dir / "a.pof", sample());
    auto run = run_tool({"-align", "-fil_in", "a.pof", "-fil_out", "no/such/dir/b.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, bft::align(sample()).text + "CANT WRITE FILE: no/such/dir/b.pof\n");
}

TEST(SingleFile, ViewPrintsTheReportAndTheVerdict) {
    bft::TempDir dir;
    bft::write_file(dir / "a.pof", sample());
    auto run = run_tool({"-view", "-pof", (dir / "a.pof").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, bft::view(sample()).text + "FILE is UNALIGNED\n");

    bft::write_file(dir / "b.pof", bft::align(sample()).bytes);
    auto aligned = run_tool({"-view", "-pof", (dir / "b.pof").string()});
    EXPECT_EQ(aligned.status, 0);
    EXPECT_TRUE(aligned.out.ends_with("\nFILE is ALIGNED\n")) << aligned.out;
}

TEST(CommandLineRun, NoFormGivesUsageOnStandardErrorOnly) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"-view"}, {"-align", "-fil_in", "a"}, {"-VIEW", "-pof", "a"}, {"-view", "-fol_in", "d", "x"}}) {
        auto run = run_tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Usage:"), std::string::npos);
    }
    auto help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-align -fil_in <file> -fil_out <file>"), std::string::npos);
    auto version = run_tool({"-version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Brickfitter 0.3\n");
}
