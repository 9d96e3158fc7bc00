// The check forms from the command line: one line per model that fails, a status a script can test, the summary
// on standard error.
#include <gtest/gtest.h>

#include <filesystem>

#include "builders/vp_builder.hpp"
#include "platform/folders.hpp"
#include "support/run_tool.hpp"
#include "support/sample_models.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;
namespace fs = std::filesystem;

using bft::aligned_model;
using bft::damaged_model;
using bft::raised_model;
using bft::unaligned_model;

namespace {

std::string s(const fs::path& p) { return p.string(); }

// The summary line up to its time, which varies; empty when there is none.
std::string summary_counts(const std::string& err) {
    // The leading and trailing spaces in the searched text make the match land right after the
    // count, so the start of the line has to be looked for backwards from here.
    std::size_t at = err.find(" models: ");
    if (at == std::string::npos) return "";
    std::size_t start = err.rfind('\n', at);
    // With no newline before the match, the summary is the first line and starts at 0. Otherwise
    // the start is one past the newline, so the newline itself stays out of the result.
    start = start == std::string::npos ? 0 : start + 1;
    // The search for " (" begins at the match, so a parenthesis in an earlier line can't end the
    // cut too soon. If there is none, the huge length is clipped by substr and the rest of the
    // text is returned.
    return err.substr(start, err.find(" (", at) - start);
}

}  // namespace

// The worst outcome among the files decides the status: 0 when all are aligned, 1 when one would
// be aligned, 3 when one is damaged or can't be opened.
TEST(Check, OneLinePerFailingModelAndAStatusForScripts) {
    bft::TempDir dir;
    bft::write_file(dir / "good.pof", aligned_model());
    bft::write_file(dir / "loose.pof", unaligned_model());
    bft::write_file(dir / "old.pof", raised_model());
    bft::write_file(dir / "wreck.pof", damaged_model());
    // The whole of standard output is compared with `out`, so a stray line for an aligned model
    // fails the case just as a missing line does.
    struct Case {
        std::vector<std::string> files;
        std::string out;
        int status;
    };
    const std::string good = s(dir / "good.pof"), loose = s(dir / "loose.pof"), old = s(dir / "old.pof"),
                      wreck = s(dir / "wreck.pof"), missing = s(dir / "missing.pof");
    // The last two cases put a failing file before a good one: the good file adds no line and must
    // not reset the status. In the last, the missing file's 3 also outranks the 1 of the loose
    // one.
    const Case cases[] = {
        {{good}, "", 0},
        {{loose}, "would align " + loose + "\n", 1},
        {{old}, "would align " + old + "\n", 1},
        {{wreck},
         "DAMAGED FILE " + wreck + ": TXTR chunk at offset 8: its payload of 99 bytes runs past the end of the file\n",
         3},
        {{missing}, "CANT OPEN FILE: " + missing + "\n", 3},
        {{good, loose, good}, "would align " + loose + "\n", 1},
        {{loose, missing, good}, "would align " + loose + "\nCANT OPEN FILE: " + missing + "\n", 3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-check", "-pof"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        auto run = run_tool(args);
        EXPECT_EQ(run.out, c.out) << c.files.size();
        EXPECT_EQ(run.status, c.status) << c.out;
        EXPECT_EQ(run.summary.empty(), c.files.size() == 1) << "a summary follows more than one file only";
    }
    // One file of each kind: 1 aligned, 1 unaligned and 1 unreadable add up to the 3 models. A
    // file that can't be opened is still counted, and the system's reason for it goes to standard
    // error.
    auto three = run_tool({"-check", "-pof", good, loose, missing});
    EXPECT_EQ(summary_counts(three.summary), "3 models: 1 aligned, 1 unaligned, 0 damaged, 1 unreadable");
    EXPECT_NE(three.err.find("brickfitter: " + missing + ": No such file or directory\n"), std::string::npos);
    // Two files would normally bring a summary, so its absence here is due to -q alone.
    EXPECT_EQ(run_tool({"-check", "-pof", good, loose, "-q"}).summary, "");
}

TEST(Check, FoldersWalkSubfoldersDepthFirstAndNeverFollowLinks) {
#if defined(_WIN32)
    GTEST_SKIP() << "Wine makes no symbolic links";
#else
    bft::TempDir dir;
    // The folder b is made before a, so the expected order below can't come from the order of
    // creation.
    fs::create_directories(dir / "in/b/inner");
    fs::create_directories(dir / "in/a");
    fs::create_directories(dir / "in/folder.pof");  // a folder: walked with -recurse, never taken for a model
    bft::write_file(dir / "in/top.pof", unaligned_model());
    bft::write_file(dir / "in/b/inner/deep.pof", unaligned_model());
    bft::write_file(dir / "in/b/mid.pof", unaligned_model());
    bft::write_file(dir / "in/a/first.pof", unaligned_model());
    bft::write_file(dir / "in/folder.pof/held.pof", aligned_model());
    bft::write_file(dir / "in/SHIP.POF", unaligned_model());
    // Following this link would reach mid.pof and deep.pof a second time, giving 7 models instead
    // of 5.
    fs::create_directory_symlink(dir / "in/b", dir / "in/c-link");

    const std::string in = s(dir / "in");
    // A folder's own files come before its subfolders, and the subfolders go by name: top.pof,
    // then a, then b with mid.pof ahead of inner.
    auto run = run_tool({"-check", "-fol_in", in, "-recurse"});
    EXPECT_EQ(run.out, "would align " + in + "/top.pof\nwould align " + in + "/a/first.pof\nwould align " + in +
                           "/b/mid.pof\nwould align " + in + "/b/inner/deep.pof\n");
    EXPECT_EQ(run.status, 1);
    // The fifth model is held.pof inside folder.pof, which is aligned and so shows only in the
    // count. SHIP.POF is not among the five, though it is unaligned; the summary merely notes its
    // letter case.
    EXPECT_EQ(summary_counts(run.summary), "5 models: 1 aligned, 4 unaligned, 0 damaged, 0 unreadable");
    EXPECT_NE(run.summary.find("1 entry holds \".pof\" in another letter case"), std::string::npos) << run.summary;

    // Without -recurse the folder named folder.pof is reported as a file that can't be opened,
    // which raises the status to 3, and nothing inside the subfolders is checked.
    auto flat = run_tool({"-check", "-fol_in", in});
    EXPECT_EQ(flat.out, "CANT OPEN FILE: " + in + "/folder.pof\nwould align " + in + "/top.pof\n");
    EXPECT_EQ(flat.status, 3);

    // The path goes through a/.. to b/inner, whose deep.pof is unaligned. The status must still be
    // 1 although -q silences the summary.
    auto empty = run_tool({"-check", "-fol_in", s(dir / "in/a/..") + "/b/inner", "-q"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.summary, "");
    auto none = run_tool({"-check", "-fol_in", s(dir / "missing")});
    EXPECT_EQ(none.out, "CANT OPEN DIRECTORY: " + s(dir / "missing") + "\n");
    EXPECT_EQ(none.status, 3);
#endif
}

// Unlike in a folder, a member whose name ends in .POF counts as a model. Lines give the member's
// name alone, without the directory it lies in.
TEST(Check, ArchiveMembersAreCheckedByName) {
    bft::TempDir dir;
    bft::Vp vp;
    vp.directory("data")
        .member("ok.pof", aligned_model(), 5)
        .member("notes.txt", bft::to_bytes("x"), 5)
        .member("Loose.POF", unaligned_model(), 5)
        .member("wreck.pof", damaged_model(), 5);
    // Members too large to hold are read a window at a time, with the same verdicts.
    vp.member("big.pof", Model(2200).chunk("HDR2", Payload().zeros((5 << 20) + 1)).image(), 5)
        .member("big-ok.pof", Model(2200).chunk("HDR2", Payload().zeros(5 << 20)).image(), 5)
        .member("big-wreck.pof", Model(2200).chunk_declared("TXTR", 6 << 20, Payload().zeros(5 << 20)).image(), 5);
    bft::write_file(dir / "a.vp", vp.image());
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("workers: ") + threads);
        auto run = run_tool({"-check", "-vp_in", s(dir / "a.vp"), "-threads", threads});
        // Lines follow the order of the index. big.pof is unaligned because its payload is one
        // byte over 5 MiB and so no multiple of 4, while big-ok.pof, at exactly 5 MiB, prints
        // nothing. big-wreck.pof declares 6 << 20 = 6291456 bytes but holds only 5 MiB.
        EXPECT_EQ(run.out,
                  "would align Loose.POF\nDAMAGED FILE wreck.pof: TXTR chunk at offset 8: its payload of 99 bytes "
                  "runs past the end of the file\nwould align big.pof\nDAMAGED FILE big-wreck.pof: TXTR chunk at "
                  "offset 8: its payload of 6291456 bytes runs past the end of the file\n");
        EXPECT_EQ(run.status, 3);
        // Six models, since notes.txt is not counted: ok and big-ok are aligned, Loose and big
        // unaligned, wreck and big-wreck damaged.
        EXPECT_EQ(summary_counts(run.summary), "6 models: 2 aligned, 2 unaligned, 2 damaged, 0 unreadable");
    }
    // A model under an archive's name: the content decides, and a file that is no archive gives
    // the same status as damage.
    bft::write_file(dir / "not.vp", aligned_model());
    EXPECT_EQ(run_tool({"-check", "-vp_in", s(dir / "not.vp")}).status, 3);
}

// Further folders and archives are checked after the first, in order, under one summary and one status.
TEST(Check, EveryFolderAndArchiveNamedIsChecked) {
    bft::TempDir dir;
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    bft::write_file(dir / "one/a.pof", aligned_model());
    bft::write_file(dir / "two/b.pof", unaligned_model());
    bft::write_file(dir / "a.vp", bft::Vp().member("ok.pof", aligned_model(), 5).image());
    bft::write_file(dir / "b.vp", bft::Vp().member("loose.pof", unaligned_model(), 5).image());
    const std::string one = s(dir / "one"), two = s(dir / "two"), missing = s(dir / "missing");
    // `counts` is empty where -q is given, because summary_counts returns an empty string when it
    // finds no summary.
    struct Case {
        std::vector<std::string> args;
        std::string out, counts;
        int status;
    };
    // The second case shows that a missing first folder doesn't stop the run and that an option
    // may stand between two folders. The last names one archive twice, and its single model is
    // counted twice.
    const Case cases[] = {
        {{"-check", "-fol_in", one, two},
         "would align " + two + bf::path_separator + "b.pof\n",
         "2 models: 1 aligned, 1 unaligned, 0 damaged, 0 unreadable",
         1},
        {{"-check", "-fol_in", missing, "-q", one}, "CANT OPEN DIRECTORY: " + missing + "\n", "", 3},
        {{"-check", "-vp_in", s(dir / "a.vp"), s(dir / "b.vp"), "-threads", "2"},
         "would align loose.pof\n",
         "2 models: 1 aligned, 1 unaligned, 0 damaged, 0 unreadable",
         1},
        {{"-check", "-vp_in", s(dir / "a.vp"), s(dir / "a.vp")},
         "",
         "2 models: 2 aligned, 0 unaligned, 0 damaged, 0 unreadable",
         0},
    };
    for (const auto& c : cases) {
        // Each case needs at least four arguments for this label, which reads the form and the
        // argument after the first path.
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        auto run = run_tool(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(summary_counts(run.summary), c.counts);
        EXPECT_EQ(run.status, c.status);
    }
}

// The lines come in the order of the models whatever the number of workers.
TEST(Check, WorkersDoNotChangeTheOrder) {
    bft::TempDir dir;
    // Every third model, 20 of the 60, is damaged and the other 40 are unaligned. All of them
    // print a line, so any model out of its place changes the output.
    for (int i = 0; i < 60; ++i)
        bft::write_file(dir / ("m" + std::to_string(i) + ".pof"), i % 3 ? unaligned_model() : damaged_model());
    // The run with one worker serves as the reference, so the test needs no list of the expected
    // order.
    auto one = run_tool({"-check", "-fol_in", s(dir.path), "-threads", "1"});
    auto many = run_tool({"-check", "-fol_in", s(dir.path), "-threads", "8"});
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.status, 3);
    // Only the counts are compared, because the time in the summary differs from run to run.
    EXPECT_EQ(summary_counts(many.summary), summary_counts(one.summary));
}
