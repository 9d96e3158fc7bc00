// Runs the built executable on single files and compares its output and files byte for byte.
#include <gtest/gtest.h>

#include "builders/vp_builder.hpp"
#include "cli/command_line.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Model;
using bft::Payload;
using bft::run_tool;

namespace {

// The 5-byte payload is what makes this model unaligned: after 8 bytes of file header and 8 of
// chunk header, the next chunk starts at 21, which is no multiple of 4.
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
    // The input is only read: with another file named as output it keeps its bytes.
    EXPECT_EQ(bft::read_file(dir / "in.pof"), sample());
}

TEST(SingleFile, SameFileUnderTwoNamesIsRewrittenInPlace) {
    bft::TempDir dir;
    bft::write_file(dir / "a.pof", sample());
    // The two spellings differ, so this is not turned away like "a.pof" given twice, which the
    // next test expects to be refused.
    auto run = run_tool({"-align", "-fil_in", "a.pof", "-fil_out", "./a.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 0);
    // Input and output are one file here, so the result is right only if the input was read before
    // it was replaced.
    EXPECT_EQ(bft::read_file(dir / "a.pof"), bft::align(sample()).bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);  // no temporary left behind
}

TEST(SingleFile, RefusalsLeaveEveryFileUntouched) {
    bft::TempDir dir;
    bft::write_file(dir / "a.pof", sample());
    // Declares 99 bytes but holds 4, which makes the file 8 + 8 + 4 = 20 bytes long, the SIZE in
    // the expected text.
    auto damaged = Model(2118).chunk_declared("TXTR", 99, Payload().zeros(4)).image();
    bft::write_file(dir / "bad.pof", damaged);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // An empty expected output means that it is not compared. The unwritable path has its output
    // checked in the next test.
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
    // Only the two input files remain, so no refusal left an output or a temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

TEST(SingleFile, UnwritableOutputIsNamed) {
    bft::TempDir dir;
    bft::write_file(dir / "a.pof", sample());
    auto run = run_tool({"-align", "-fil_in", "a.pof", "-fil_out", "no/such/dir/b.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 1);
    // The model is aligned and its lines printed before the output fails to be written, so the
    // failure comes after the full text of the pass.
    EXPECT_EQ(run.out, bft::align(sample()).text + "CANT WRITE FILE: no/such/dir/b.pof\n");
}

TEST(SingleFile, ViewPrintsTheReportAndTheVerdict) {
    bft::TempDir dir;
    bft::write_file(dir / "a.pof", sample());
    auto run = run_tool({"-view", "-pof", (dir / "a.pof").string()});
    // An unaligned model is no failure for -view: the verdict is only printed and the status stays
    // 0.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, bft::view(sample()).text + "FILE is UNALIGNED\n");

    bft::write_file(dir / "b.pof", bft::align(sample()).bytes);
    auto aligned = run_tool({"-view", "-pof", (dir / "b.pof").string()});
    EXPECT_EQ(aligned.status, 0);
    EXPECT_TRUE(aligned.out.ends_with("\nFILE is ALIGNED\n")) << aligned.out;
}

// A line that matches no form, or a form with a word it cannot take, says what is wrong on standard error before
// the usage, runs nothing and ends with status 2.
TEST(CommandLineRun, BadLinesSayWhatIsWrongBeforeTheUsage) {
    bft::TempDir dir;
    std::filesystem::create_directory(dir / "models");
    bft::write_file(dir / "models/a.pof", sample());
    bft::write_file(dir / "a.vp", bft::Vp().member("a.pof", sample(), 1).image());
    // The files named in most rows exist and are good, so the wording of the line is what stops
    // the run. Commands are matched by case, and -threads between -fil_in and -fil_out breaks the
    // form, while after both it is accepted and its value checked.
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{}, "no command"},
        {{"-view"}, "-view needs -pof, -fol_in or -vp_in"},
        {{"-VIEW", "-pof", "models/a.pof"}, "unknown command -VIEW"},
        {{"-align", "-fil_in", "models/a.pof"}, "-align -fil_in needs -fil_out <file>"},
        {{"-align", "-fil_in", "models/a.pof", "-threads", "2", "-fil_out", "b.pof"},
         "-align -fil_in needs -fil_out <file>"},
        {{"-align", "-fil_in", "models/a.pof", "-fil_out", "b.pof", "-threads", "0"},
         "-threads takes 1 to 4096, not 0"},
        {{"-view", "-pof", "models/a.pof", "-threads", "abc"}, "-threads takes 1 to 4096, not abc"},
        {{"-check", "-fol_in", "models", "-recruse"}, "unknown option -recruse (did you mean -recurse?)"},
        {{"-view", "-fol_in", "models", "-treads", "4"}, "unknown option -treads (did you mean -threads?)"},
        {{"-align", "-fil_in", "models/a.pof", "-fil_out", "b.pof", "-recurse"},
         "-recurse applies only to the folder forms (-fol_in)"},
        {{"-check", "-pof", "models/a.pof", "-pause"}, "-pause applies only to -view -fol_in and -view -vp_in"},
        {{"-view", "-fol_in", "models", "x"}, "-view -fol_in <folder> takes -pause, not x"},
        {{"-view", "-vp_in", "a.vp", "x"}, "-view -vp_in <archive> takes -pause, not x"},
        {{"-align", "-vp_in", "a.vp"}, "-align -vp_in needs -vp_out <archive>"},
    };
    for (const auto& [args, problem] : rows) {
        SCOPED_TRACE(problem);
        auto run = run_tool(args, "", dir.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The whole text is compared: one line with the problem, then the usage, and nothing else.
        EXPECT_EQ(run.err, "brickfitter: " + problem + "\n" + bf::usage_text);
        EXPECT_EQ(run.summary, "");
    }
    // Several rows name b.pof as output, so its absence shows that none of them ran.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.pof"));
    EXPECT_EQ(bft::read_file(dir / "models/a.pof"), sample());

    // An archive form whose archive is named opens it all the same, and says so when it cannot.
    auto missing = run_tool({"-align", "-vp_in", "missing.vp"}, "", dir.path);
    // -vp_out is missing here as in the last row above, but there the archive could be opened and
    // the status was 2. Failing to open it comes first and gives 1.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "Unable to open VP.");

    // --help is answered even with further words after it, which on another command would be
    // refused.
    auto help = run_tool({"--help", "-q", "extra"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-align -fil_in <file> -fil_out <file>"), std::string::npos);
    auto version = run_tool({"-version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Brickfitter 0.3\n");
}
