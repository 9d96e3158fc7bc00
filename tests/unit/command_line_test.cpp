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
