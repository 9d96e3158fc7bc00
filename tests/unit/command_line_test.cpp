#include <gtest/gtest.h>

#include <vector>

#include "cli/command_line.hpp"

using namespace bf;

namespace {

Command parse(std::vector<std::string_view> words) { return parse_command_line(words); }

}  // namespace

TEST(CommandLine, EveryFormAndItsIncompleteOrWrongVariants) {
    struct Case {
        std::vector<std::string_view> words;
        Operation operation;
        std::string_view input, output;
        bool pause;
    };
    const Case cases[] = {
        {{}, Operation::none, "", "", false},
        {{"-view"}, Operation::none, "", "", false},
        {{"-align"}, Operation::none, "", "", false},
        {{"-VIEW", "-pof", "a"}, Operation::none, "", "", false},
        {{"-view", "-pof"}, Operation::none, "", "", false},
        {{"-view", "-pof", "a.pof", "x", "y"}, Operation::view_file, "a.pof", "", false},
        {{"-view", "-fol_in", "d"}, Operation::view_folder, "d", "", false},
        {{"-view", "-fol_in", "d", "-pause"}, Operation::view_folder, "d", "", true},
        {{"-view", "-fol_in", "d", "-pause", "x"}, Operation::view_folder, "d", "", false},
        {{"-view", "-fol_in", "d", "-Pause"}, Operation::none, "", "", false},
        {{"-view", "-vp_in", "a.vp"}, Operation::view_vp, "a.vp", "", false},
        {{"-view", "-vp_in", "a.vp", "-pause"}, Operation::view_vp, "a.vp", "", true},
        {{"-view", "-vp_in", "a.vp", "-pause", "x"}, Operation::view_vp, "a.vp", "", false},
        {{"-view", "-vp_in", "a.vp", "x"}, Operation::probe_vp, "a.vp", "", false},
        {{"-view", "-vp_in"}, Operation::none, "", "", false},
        {{"-align", "-fol_in", "a", "-fol_out", "b"}, Operation::align_folder, "a", "b", false},
        {{"-align", "-fol_in", "a", "-fol_out"}, Operation::none, "", "", false},
        {{"-align", "-fol_in", "a", "-fil_out", "b"}, Operation::none, "", "", false},
        {{"-align", "-fil_in", "a", "-fil_out", "b", "extra"}, Operation::align_file, "a", "b", false},
        {{"-align", "-fil_in", "a", "-fol_out", "b"}, Operation::none, "", "", false},
        {{"-align", "-vp_in", "a", "-vp_out", "b"}, Operation::align_vp, "a", "b", false},
        {{"-align", "-vp_in", "a"}, Operation::probe_vp, "a", "", false},
        {{"-align", "-vp_in", "a", "-vp_out"}, Operation::probe_vp, "a", "", false},
        {{"-align", "-vp_in", "a", "-fil_out", "b"}, Operation::probe_vp, "a", "", false},
        {{"-list", "-vp", "a"}, Operation::list_vp, "a", "", false},
        {{"-list", "-vp"}, Operation::none, "", "", false},
        {{"-list", "-pof", "a"}, Operation::none, "", "", false},
        {{"-help"}, Operation::help, "", "", false},
        {{"--version"}, Operation::version, "", "", false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (auto w : c.words) (line += w) += ' ';
        Command got = parse(c.words);
        EXPECT_EQ(got.operation, c.operation) << line;
        EXPECT_EQ(got.input, c.input) << line;
        EXPECT_EQ(got.output, c.output) << line;
        EXPECT_EQ(got.pause, c.pause) << line;
    }
}

TEST(CommandLine, CheckForms) {
    EXPECT_EQ(parse({"-check", "-pof"}).operation, Operation::none);
    EXPECT_EQ(parse({"-check", "-fol"}).operation, Operation::none);
    Command files = parse({"-check", "-pof", "a.pof", "b.pof", "-q", "c.pof"});
    EXPECT_EQ(files.operation, Operation::check_files);
    EXPECT_EQ(files.files, (std::vector<std::string_view>{"a.pof", "b.pof", "c.pof"}));
    EXPECT_TRUE(files.options.quiet);
    Command folder = parse({"-check", "-fol_in", "d", "-recurse"});
    EXPECT_EQ(folder.operation, Operation::check_folder);
    EXPECT_EQ(folder.input, "d");
    EXPECT_TRUE(folder.options.recurse);
    EXPECT_EQ(parse({"-check", "-vp_in", "a.vp"}).operation, Operation::check_vp);
}

// Option words may follow a form's words in any order; they never make a form of their own, and the words a form
// uses are never taken for options.
TEST(CommandLine, OptionWordsAfterTheForm) {
    struct Case {
        std::vector<std::string_view> words;
        Operation operation;
        bool pause;
        Options options;
    };
    const Case cases[] = {
        {{"-view", "-fol_in", "d", "-pause", "-threads", "3"}, Operation::view_folder, true, {false, false, 3}},
        {{"-view", "-fol_in", "d", "-q", "-pause", "-recurse"}, Operation::view_folder, true, {true, true, 0}},
        {{"-view", "-fol_in", "d", "-threads", "2"}, Operation::view_folder, false, {false, false, 2}},
        {{"-view", "-fol_in", "d", "-pause", "x", "-q"}, Operation::view_folder, false, {false, true, 0}},
        {{"-view", "-fol_in", "d", "x", "-q"}, Operation::none, false, {false, true, 0}},
        {{"-view", "-vp_in", "a.vp", "-q"}, Operation::view_vp, false, {false, true, 0}},
        {{"-align", "-fol_in", "a", "-fol_out", "b", "-recurse", "-threads", "16"},
         Operation::align_folder,
         false,
         {true, false, 16}},
        {{"-align", "-fol_in", "-q", "-fol_out", "-recurse"}, Operation::align_folder, false, {}},
        {{"-view", "-pof", "-q"}, Operation::view_file, false, {}},
        {{"-align", "-vp_in", "a", "-threads"}, Operation::probe_vp, false, {}},  // inside the form's five words
        {{"-align", "-vp_in", "a", "-vp_out", "b", "-threads", "0"}, Operation::none, false, {}},
        {{"-align", "-vp_in", "a", "-vp_out", "b", "-threads", "x"}, Operation::none, false, {}},
        {{"-align", "-vp_in", "a", "-vp_out", "b", "-threads", "4097"}, Operation::none, false, {}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (auto w : c.words) (line += w) += ' ';
        Command got = parse(c.words);
        EXPECT_EQ(got.operation, c.operation) << line;
        if (got.operation == Operation::none) continue;
        EXPECT_EQ(got.pause, c.pause) << line;
        EXPECT_EQ(got.options.recurse, c.options.recurse) << line;
        EXPECT_EQ(got.options.quiet, c.options.quiet) << line;
        EXPECT_EQ(got.options.threads, c.options.threads) << line;
    }
}
